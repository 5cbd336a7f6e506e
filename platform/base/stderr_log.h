// The log channel of the desktop host: each line goes to standard error as
// "[strivora] [<level>] <text>", for people watching the process (standard
// output carries only bridge answers).
//
// Thread-safe: a mutex keeps each call's line whole, also when several
// threads log at once. A text with line breaks is written on one line, its
// control characters escaped (asOneLogLine).
#pragma once

#include <mutex>
#include <string_view>

#include "platform/base/log.h"

namespace strivora::platform {

class StderrLogChannel final : public LogChannel {
 public:
  void log(LogLevel level, std::string_view text) override;

 private:
  std::mutex mutex_;
};

}  // namespace strivora::platform
