#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/log.h"

namespace strivora::platform {
namespace {

TEST(LogLevelTest, Names) {
  EXPECT_EQ(logLevelName(LogLevel::kTrace), "trace");
  EXPECT_EQ(logLevelName(LogLevel::kInfo), "info");
  EXPECT_EQ(logLevelName(LogLevel::kWarning), "warn");
  EXPECT_EQ(logLevelName(LogLevel::kError), "error");
}

// Points standard error at a file while it lives.
class StderrToFile {
 public:
  StderrToFile()
      : path_(std::filesystem::temp_directory_path() /
              ("stderr_log_test_" + std::to_string(getpid()))) {
    std::fflush(stderr);
    // The duplicate keeps the original standard error open while its number refers to the file, so
    // that restore() can bring it back.
    saved_ = dup(STDERR_FILENO);
    std::FILE* file = std::fopen(path_.c_str(), "w");
    dup2(fileno(file), STDERR_FILENO);
    // This closes only the stream's own descriptor; STDERR_FILENO still refers to the open file.
    std::fclose(file);
  }
  ~StderrToFile() {
    restore();
    std::filesystem::remove(path_);
  }
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  void restore() {
    // A second call does nothing, so the destructor may follow text().
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::filesystem::path path_;
  int saved_ = -1;
};

TEST(StderrLogChannelTest, WritesWholePrefixedLinesFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  StderrToFile capture;
  StderrLogChannel log;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      const std::string padding(100, 'x');
      for (int i = 0; i < kLines; ++i) {
        log.log(LogLevel::kWarning, "thread " + std::to_string(t) + " " + padding);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  log.log(LogLevel::kError, "two\nlines");
  std::istringstream lines(capture.text());
  std::string line;
  int count = 0;
  for (; count < kThreads * kLines && std::getline(lines, line); ++count) {
    ASSERT_EQ(line.rfind("[strivora] [warn] thread ", 0), 0u) << line;
    ASSERT_EQ(line.size(), std::string("[strivora] [warn] thread 0 ").size() + 100) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, "[strivora] [error] two\\nlines\n");
}

// A text that holds a line end, or a terminal's escape, cannot forge a line
// of its own or drive the terminal: one event is one line.
TEST(LogLineTest, ControlCharactersAreEscaped) {
  EXPECT_EQ(asOneLogLine("x://y\n[strivora] [error] forged line"),
            "x://y\\n[strivora] [error] forged line");
  EXPECT_EQ(asOneLogLine(std::string("a\r\tb\x1b[2J\x7f\0c", 11)), "a\\r\\tb\\x1b[2J\\x7f\\x00c");
  EXPECT_EQ(asOneLogLine("plain ü text \\n as written"), "plain ü text \\n as written");
}

}  // namespace
}  // namespace strivora::platform
