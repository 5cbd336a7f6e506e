// Test doubles of the log channel and the system log that keep every line
// written to them, so that tests can check what was logged and at what level.
//
// Thread-safe: lines may be written from the store queue while the test
// thread reads them; the accessors return copies.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/log.h"

namespace strivora::platform::fakes {

class RecordingLogChannel final : public LogChannel {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };

  void log(LogLevel level, std::string_view text) override;

  std::vector<Line> lines() const;
  // Whether a line of `level` contains `part`.
  bool contains(LogLevel level, std::string_view part) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

class RecordingSystemLog final : public SystemLog {
 public:
  void write(std::string_view text) override;

  std::vector<std::string> lines() const;
  // Whether a line contains `part`.
  bool contains(std::string_view part) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace strivora::platform::fakes
