// The script framework's log channel and the system log. Implementations are
// safe to call from any thread; a line is written whole.
#pragma once

#include <string_view>

namespace strivora::platform {

// The log channel's levels, from the lowest up.
enum class LogLevel { kTrace, kInfo, kWarning, kError };

std::string_view logLevelName(LogLevel level);

// What a "%@" placeholder prints for a missing object.
inline constexpr std::string_view kNullDescription = "(null)";

class LogChannel {
 public:
  virtual ~LogChannel() = default;
  virtual void log(LogLevel level, std::string_view text) = 0;
};

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void write(std::string_view text) = 0;
};

}  // namespace strivora::platform
