// Test-only: a temporary container (made, as an app's first start makes it)
// with the example application package, and the ways the end-to-end tests
// drive and inspect it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_process.h"

namespace strivora::testing {

class ContainerTest : public ::testing::Test {
 protected:
  ContainerTest() {
    char pattern[] = "/tmp/strivora-container-e2e-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directory(container());
  }
  ~ContainerTest() override { std::filesystem::remove_all(root_); }

  static std::filesystem::path app() {
    return std::filesystem::path(STRIVORA_SOURCE_DIR) / "examples" / "Strivora.app";
  }
  std::filesystem::path container() const { return root_ / "container"; }
  std::filesystem::path documents() const { return container() / "Documents"; }
  std::filesystem::path storeFolder() const {
    return container() / "Library" / "Application Support" / "com.strivora.app" /
           "StrivoraStore_V1";
  }

  std::vector<std::string> runArguments() const {
    return {"run", "--app", app().string(), "--container", container().string()};
  }
  std::vector<std::string> storeArguments(const std::vector<std::string>& command) const {
    std::vector<std::string> all{"store", "--app", app().string(), "--container",
                                 container().string()};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  ProcessResult store(const std::vector<std::string>& command, const std::string& input = "",
                      int stdoutFd = -1) const {
    return runStrivora(storeArguments(command), input, {}, stdoutFd);
  }

  // Every file under the container with its content, to see that nothing
  // changed.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(container())) {
      files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "(folder)";
    }
    return files;
  }

  // What `strivora store check` says about the container, with its status.
  ProcessResult check() const { return store({"check"}); }

  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path root_;
};

// The message of a process that found its container in use.
inline bool saysContainerInUse(const std::string& err, const std::filesystem::path& container) {
  return err.find("another process is using the container " + container.string()) !=
         std::string::npos;
}

// Whether process `pid` holds a flock, as /proc/locks lists them: a command
// holds its container's once it has claimed it, which it does after setting
// up everything else it needs first (its signal handlers among them).
inline bool holdsFlock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string owner = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("FLOCK") != std::string::npos && line.find(owner) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Waits up to ten seconds for process `pid` to hold a flock.
inline bool waitForFlock(pid_t pid) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (holdsFlock(pid)) return true;
    usleep(5000);
  }
  return false;
}

}  // namespace strivora::testing
