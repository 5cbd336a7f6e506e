// Inputs too large to hold, end to end: a command ends with status 1 and a
// message and writes nothing; the bridge answers an over-long line with an
// error and serves the next one, also under a memory limit that the line
// alone would break.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "tests/container_fixture.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::runStrivora;

constexpr std::uintmax_t kMiB = 1 << 20;

class InputLimitsTest : public testing::ContainerTest {
 protected:
  // A file of `size` zero bytes (sparse: it takes no room), then `tail`.
  fs::path zeros(const std::string& name, std::uintmax_t size, const std::string& tail = "") {
    const fs::path path = root_ / name;
    { std::ofstream create(path); }
    fs::resize_file(path, size);
    std::ofstream(path, std::ios::binary | std::ios::app) << tail;
    return path;
  }
};

TEST_F(InputLimitsTest, CommandsRefuseInputsTooLargeToHoldAndWriteNothing) {
  const fs::path bigFile = zeros("big", 300 * kMiB);
  struct Case {
    std::vector<std::string> command;
    std::string stdinFile;  // standard input, when not empty
  };
  const Case cases[] = {
      {{"set", "k", "--file", "/dev/zero"}, ""},      {{"import", "/dev/zero"}, ""},
      {{"set", "k", "--file", bigFile.string()}, ""}, {{"import", bigFile.string()}, ""},
      {{"set", "k", "--file", "-"}, "/dev/zero"},     {{"import", "-"}, bigFile.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front() + " " + c.command.back() + " < " + c.stdinFile);
    const int in = c.stdinFile.empty() ? -1 : ::open(c.stdinFile.c_str(), O_RDONLY | O_CLOEXEC);
    const ProcessResult result = runStrivora(storeArguments(c.command), "", {}, -1, in);
    if (in >= 0) ::close(in);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(" MiB, the most this command reads; nothing was written"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(storeFolder())) << "the store was touched";
  }
}

// A 300 MiB line with at most 256 MiB of data for the whole process: the line
// is refused while it is read, never held.
TEST_F(InputLimitsTest, TheBridgeAnswersAnOverlongLineAndServesTheNextUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a data limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a data limit";
#endif
#endif
  const std::string next =
      R"({"id":2,"module":"KeyValueStore","method":"write","args":[[["k","v"]]]})";
  const fs::path input = zeros("input", 300 * kMiB, "\n" + next + "\n");
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  rlimit earlier{};
  ASSERT_EQ(::getrlimit(RLIMIT_DATA, &earlier), 0);
  rlimit limited = earlier;
  limited.rlim_cur = std::min<rlim_t>(earlier.rlim_max, 256 * kMiB);
  // The child takes the limit on at its start; the test keeps it as briefly.
  ASSERT_EQ(::setrlimit(RLIMIT_DATA, &limited), 0);
  const ProcessResult result = runStrivora(runArguments(), "", {}, -1, in);
  ::setrlimit(RLIMIT_DATA, &earlier);
  ::close(in);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(
      result.out,
      R"({"id":null,"error":"the line is longer than 64 MiB, the most a request may hold; it was not read"})"
      "\n"
      R"({"id":2,"answer":[null]})"
      "\n");
  EXPECT_EQ(store({"get", "k"}).out, R"({"k":"v"})"
                                     "\n");
}

}  // namespace
}  // namespace strivora
