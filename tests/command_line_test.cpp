// The process from outside: started with standard input closed, given a
// command line that does not fit or an empty path, and what it logs about
// the URLs it is asked to open.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <sstream>

#include "tests/container_fixture.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::runStrivora;

// One budget for the whole helper: reading the outputs and waiting for the exit share a single
// deadline.
constexpr int kBoundMs = 10000;

// Runs strivora with standard input closed (no descriptor 0 at all), for at
// most kBoundMs; status -1 when it had to be killed.
ProcessResult runWithoutInput(const std::vector<std::string>& arguments) {
  int out[2], err[2];
  // Close-on-exec drops the pipes' original descriptors in the child. The copies made by dup2 lack
  // the flag, so descriptors 1 and 2 remain open there.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With 0 free, the next descriptor the child opens would get that number and could be mistaken
  // for standard input, which is the situation under test.
  posix_spawn_file_actions_addclose(&actions, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> strings{STRIVORA_EXE};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into strings, so that vector has to be complete first: a later insertion
  // could move the text.
  for (std::string& each : strings) argv.push_back(each.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, STRIVORA_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up its write ends; while it held them, the reads below would never see end of
  // file and the loop would run to the deadline.
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  // Counts the pipes that have not ended yet. A failed spawn starts at zero and skips the loop.
  for (int open = spawned == 0 ? 2 : 0; open > 0;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is worked out anew in each round, so a child that keeps writing cannot
    // extend the bound. A timeout or an error from poll ends the reading.
    if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // must still happen to find its end.
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        // poll skips negative descriptors. The real number stays in out or err and is closed after
        // the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (spawned != 0) return result;
  // Its outputs are closed; it may still be on its way out.
  int status = 0;
  pid_t ended = 0;
  // Asks without blocking, at intervals of about 2 ms, because a plain waitpid could not be held
  // to the deadline.
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    usleep(2000);
  }
  if (ended != pid) {
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends soon and reaps the child.
    waitpid(pid, &status, 0);
    result.status = -1;
    return result;
  }
  // Follows the shell convention for signals: a child ended by signal 11 gives 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

class CommandLineTest : public testing::ContainerTest {};

// Without standard input the program reads an empty one; it never takes a
// descriptor of its own for it.
TEST_F(CommandLineTest, ClosedStandardInputReadsAsEmpty) {
  // This entry must survive the runs below, as the final dump confirms.
  ASSERT_EQ(store({"set", "kept", "1"}).status, 0);
  ProcessResult ran = runWithoutInput(runArguments());
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "");
  ran = runWithoutInput(storeArguments({"set", "empty", "--file", "-"}));
  EXPECT_EQ(ran.status, 0) << ran.err;
  // Empty input is a valid value for set but not a JSON document, so import fails where the
  // previous command succeeded.
  ran = runWithoutInput(storeArguments({"import", "-"}));
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_NE(ran.err.find("the file is not JSON"), std::string::npos) << ran.err;
  // Without --yes the command needs a confirmation. Empty input gives none, so nothing is deleted
  // and the status is 1.
  ran = runWithoutInput(storeArguments({"clear"}));
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_NE(ran.err.find("nothing was removed"), std::string::npos) << ran.err;
  EXPECT_EQ(store({"dump"}).out, "{\"empty\":\"\",\"kept\":\"1\"}\n");
}

// Whatever CLI11 calls the mistake, the status is 2 and the usage follows.
TEST_F(CommandLineTest, EveryCommandLineErrorEndsWithStatusTwoAndTheUsage) {
  // The expected usage is that of the deepest command recognised: "store bogus" stops at store,
  // while "store get" without a key reaches get. The port rows cover 8080 given without --inspect,
  // and 70000, which exceeds the highest port, 65535.
  const struct {
    std::vector<std::string> arguments;
    const char* usage;
  } cases[] = {
      {{}, "Usage: strivora [OPTIONS] SUBCOMMAND"},
      {{"bogus"}, "Usage: strivora [OPTIONS] SUBCOMMAND"},
      {{"--bogus"}, "Usage: strivora [OPTIONS] SUBCOMMAND"},
      {{"run", "--bogus"}, "Usage: strivora run [OPTIONS]"},
      {{"run", "extra"}, "Usage: strivora run [OPTIONS]"},
      {{"run", "--inspect-port", "8080"}, "Usage: strivora run [OPTIONS]"},
      {{"run", "--inspect-port", "70000", "--inspect"}, "Usage: strivora run [OPTIONS]"},
      {{"run", "--open-url"}, "Usage: strivora run [OPTIONS]"},
      {{"store"}, "Usage: strivora store [OPTIONS] SUBCOMMAND"},
      {{"store", "bogus"}, "Usage: strivora store [OPTIONS] SUBCOMMAND"},
      {{"store", "get"}, "Usage: strivora store get [OPTIONS] KEY..."},
      {{"store", "keys", "--json", "-0"}, "Usage: strivora store keys [OPTIONS]"},
      {{"store", "serve", "--port", "x"}, "Usage: strivora store serve [OPTIONS]"},
  };
  for (const auto& each : cases) {
    std::string line;
    for (const std::string& word : each.arguments) line += " " + word;
    SCOPED_TRACE("strivora" + line);
    const ProcessResult result = runStrivora(each.arguments);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out, "");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(result.err.rfind("strivora: ", 0), 0u) << result.err;
    // The newlines on both sides demand a complete line, so a longer usage line beginning with the
    // same words does not pass.
    EXPECT_NE(result.err.find(std::string("\n") + each.usage + "\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Run with --help for more information."), std::string::npos);
  }
  EXPECT_EQ(runStrivora({"store", "bogus"}).err.rfind("strivora: there is no command bogus\n", 0),
            0u);
  // Asking for help or the version is not a mistake and gives 0, even where a required key is
  // absent.
  EXPECT_EQ(runStrivora({"--help"}).status, 0);
  EXPECT_EQ(runStrivora({"store", "get", "--help"}).status, 0);
  EXPECT_EQ(runStrivora({"--version"}).status, 0);
}

// An empty path is refused; it never stands for the default.
TEST_F(CommandLineTest, EmptyPathsAreRefused) {
  const fs::path data = root_ / "data";
  // Moves the default container into the test's own folder, where the entry stored below would be
  // lost if an empty path fell back to the default.
  const std::vector<std::string> home{"XDG_DATA_HOME=" + data.string()};
  const fs::path defaultContainer = data / "strivora" / "com.strivora.app";
  fs::create_directories(defaultContainer);
  ASSERT_EQ(runStrivora({"store", "--app", app().string(), "--container", defaultContainer.string(),
                         "set", "kept", "1"},
                        "", home)
                .status,
            0);
  // The empty value comes both as a separate word and after an equals sign, before and after the
  // other options. The clear commands carry --yes, so a wrongly accepted path would delete without
  // asking.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"store", "--app", app().string(), "--container", "", "clear",
                                 "--yes"},
        {"store", "--container=", "--app", app().string(), "clear", "--yes"},
        {"store", "--app", "", "keys"},
        {"run", "--app", app().string(), "--container", ""},
        {"run", "--container", "", "--app", app().string()},
        {"run", "--app="}}) {
    const ProcessResult result = runStrivora(arguments, "", home);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("Usage: strivora "), std::string::npos) << result.err;
  }
  // The refused commands left the default container as it was.
  EXPECT_EQ(runStrivora({"store", "--app", app().string(), "--container", defaultContainer.string(),
                         "dump"},
                        "", home)
                .out,
            "{\"kept\":\"1\"}\n");
}

// A sign-in redirect's secrets never reach the log in the clear, and a URL
// cannot forge a log line of its own.
TEST_F(CommandLineTest, LoggedURLsHideSecretsAndStayOnOneLine) {
  std::vector<std::string> arguments = runArguments();
  // The secrets sit in a fragment, in a query, and in a query whose URL also contains a line break
  // followed by text shaped like a log entry.
  for (const char* url : {"fb1234567890://authorize#access_token=SECRET1&expires_in=60",
                          "com.googleusercontent.apps.1234567890-example:/oauth2redirect?"
                          "code=SECRET2&state=visible",
                          "x://y?password=SECRET3&q=1\n[strivora] [error] forged line"}) {
    arguments.push_back("--open-url");
    arguments.push_back(url);
  }
  const ProcessResult ran = runStrivora(arguments);
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The shared prefix lets one search cover SECRET1 to SECRET3.
  EXPECT_EQ(ran.err.find("SECRET"), std::string::npos) << ran.err;
  // Only the sensitive value is replaced by the ellipsis; its name and the neighbouring
  // expires_in=60 stay readable.
  EXPECT_NE(ran.err.find("fb1234567890://authorize#access_token=…&expires_in=60 with options {}: "
                         "handled"),
            std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find("oauth2redirect?code=…&state=visible: handled"), std::string::npos)
      << ran.err;
  // The doubled backslash stands for two characters in the output, a backslash and an n, where the
  // URL had a real line break.
  EXPECT_NE(ran.err.find("x://y?password=…&q=1\\n[strivora] [error] forged line"),
            std::string::npos)
      << ran.err;
  // The forged text may appear inside a line, as just checked, but no line may begin with it.
  std::istringstream lines(ran.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.rfind("[strivora] [error] forged", 0), 0u) << "a forged line: " << line;
  }
}

}  // namespace
}  // namespace strivora
