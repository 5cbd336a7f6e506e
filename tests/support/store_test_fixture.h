// Test-only: a store environment on a temporary container, with a file
// manager that fails on cue, a recording log and a package whose information
// dictionary the test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "datastore/engine/store_names.h"
#include "datastore/engine/store_process.h"
#include "datastore/module/key_value_store.h"
#include "platform/base/json.h"
#include "platform/base/low_memory.h"
#include "platform/fakes/failing_file_manager.h"
#include "platform/fakes/fake_app_package.h"
#include "platform/fakes/recording_log.h"
#include "platform/files/container_search_paths.h"
#include "platform/files/linux_file_manager.h"

namespace strivora::datastore::testing {

namespace fs = std::filesystem;

inline constexpr const char* kBundleId = "com.strivora.test";

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    char pattern[] = "/tmp/strivora-store-XXXXXX";
    container_ = mkdtemp(pattern);
    package_.setBundleIdentifier(kBundleId);
    searchPaths_ = std::make_unique<platform::ContainerSearchPaths>(container_);
    fs::create_directories(documents());
  }
  ~StoreTest() override {
    store_.reset();
    process_.reset();
    fs::remove_all(container_);
  }

  fs::path documents() const { return container_ / "Documents"; }
  fs::path storeFolder() const {
    return container_ / "Library" / "Application Support" / kBundleId / kStoreFolderName;
  }
  fs::path manifestFile() const { return storeFolder() / kManifestFileName; }

  StoreEnvironment environment() {
    return StoreEnvironment{files_, *searchPaths_, package_, log_, systemLog_};
  }
  // The process-wide state, made at first use, as in a real process.
  StoreProcess& process() {
    if (!process_) process_ = std::make_unique<StoreProcess>(environment(), warnings_);
    return *process_;
  }
  // A new store instance (runs the migration); the previous one goes away.
  KeyValueStore& newStore() {
    store_.reset();
    store_ = std::make_unique<KeyValueStore>(process());
    return *store_;
  }
  KeyValueStore& store() { return store_ ? *store_ : newStore(); }
  // Ends the "process": the next store starts with fresh process state.
  void restartProcess() {
    store_.reset();
    process_.reset();
  }

  // Calls an operation on the test thread (as the store queue would) with
  // arguments given as JSON, and returns the answer's argument list as JSON.
  std::string call(std::string_view method, std::string_view arguments = "[]") {
    platform::ParsedJson parsed = platform::parseJson(arguments);
    EXPECT_TRUE(parsed.ok()) << arguments;
    int answers = 0;
    platform::Array answer;
    store().invoke(method, parsed.value().asArray(), [&](platform::Array arguments) {
      ++answers;
      answer = std::move(arguments);
    });
    EXPECT_EQ(answers, 1) << method << " must answer exactly once";
    return platform::toJson(platform::Value(std::move(answer)));
  }

  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path container_;
  platform::LinuxFileManager realFiles_;
  platform::FailingFileManager files_{realFiles_};
  platform::fakes::FakeAppPackage package_;
  std::unique_ptr<platform::ContainerSearchPaths> searchPaths_;
  platform::fakes::RecordingLogChannel log_;
  platform::fakes::RecordingSystemLog systemLog_;
  platform::LowMemoryWarnings warnings_;
  std::unique_ptr<StoreProcess> process_;
  std::unique_ptr<KeyValueStore> store_;
};

}  // namespace strivora::datastore::testing
