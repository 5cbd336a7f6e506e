// Output that cannot be written, end to end: a full device (/dev/full, and a
// small file system that fills up mid-dump) and a pipe whose reader has gone
// (with SIGPIPE ignored, as a parent can leave it). Every command that prints
// ends with status 1 and a message; none reports success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/json.h"
#include "tests/container_fixture.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::StrivoraSession;

constexpr std::string_view kCannotWrite = "strivora: cannot write to standard output: ";

class UnwritableOutputTest : public testing::ContainerTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(store({"set", "a", "1"}).status, 0);
    ASSERT_EQ(store({"set", "long", "--file", "-"}, std::string(3000, 'x')).status, 0);
  }

  // The commands that print, each of which must notice its output is lost.
  static std::vector<std::vector<std::string>> printingCommands() {
    return {{"keys"}, {"keys", "--json"}, {"keys", "-0"},      {"get", "a", "long"},
            {"dump"}, {"check"},          {"check", "--json"}, {"check", "--repair"}};
  }
};

TEST_F(UnwritableOutputTest, EveryCommandThatPrintsFailsOnAFullDevice) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const std::vector<std::string>& command : printingCommands()) {
    SCOPED_TRACE(command.front() + (command.size() > 1 ? " " + command[1] : ""));
    const ProcessResult result = store(command, "", full);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(std::string(kCannotWrite) + "No space left on device"),
              std::string::npos)
        << result.err;
  }
  for (const char* help : {"--help", "--version"}) {
    EXPECT_EQ(testing::runStrivora({help}, "", {}, full).status, 1) << help;
  }
  ::close(full);
  EXPECT_EQ(store({"dump"}).out, R"({"a":"1","long":")" + std::string(3000, 'x') + "\"}\n")
      << "the data is as it was";
}

TEST_F(UnwritableOutputTest, EveryCommandThatPrintsFailsOnAPipeWithoutReader) {
  for (const std::vector<std::string>& command : printingCommands()) {
    SCOPED_TRACE(command.front() + (command.size() > 1 ? " " + command[1] : ""));
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    ::close(pipeFds[0]);
    const ProcessResult result = store(command, "", pipeFds[1]);
    ::close(pipeFds[1]);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(std::string(kCannotWrite) + "Broken pipe"), std::string::npos)
        << result.err;
  }
}

// The README's backup recipe, `dump > backup.json && import backup.json`,
// stops at the dump when the backup's file system fills up.
TEST_F(UnwritableOutputTest, ADumpThatFillsItsFileSystemFails) {
  const fs::path small = root_ / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  }
  struct Unmount {
    const fs::path& folder;
    ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
  } unmount{small};
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(store({"set", "k" + std::to_string(i), std::string(4000, 'v')}).status, 0);
  }
  const int backup =
      ::open((small / "backup.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const ProcessResult dump = store({"dump"}, "", backup);
  ::close(backup);
  const std::uintmax_t written = fs::file_size(small / "backup.json");
  EXPECT_EQ(dump.status, 1);
  EXPECT_NE(dump.err.find(std::string(kCannotWrite) + "No space left on device"), std::string::npos)
      << dump.err;
  EXPECT_GT(written, 0u) << "the file system did not fill mid-dump";
}

TEST_F(UnwritableOutputTest, ASessionWhoseAnswersAreLostEndsWithStatusOne) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  StrivoraSession session(runArguments(), full);
  ::close(full);
  session.send(R"({"id":1,"module":"KeyValueStore","method":"write","args":[[["b","2"]]]})");
  // Standard input stays open: the lost answer ends the session by itself.
  const int status = session.waitForExit(10000);
  EXPECT_EQ(status, 1);
  EXPECT_NE(session.errors().find(std::string(kCannotWrite) + "No space left on device"),
            std::string::npos)
      << session.errors();
  const ProcessResult checked = check();
  EXPECT_EQ(checked.status, 0) << checked.out;
}

}  // namespace
}  // namespace strivora
