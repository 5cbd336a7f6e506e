#include "platform/base/log.h"

#include <syslog.h>

#include <climits>
#include <cstdio>
#include <iterator>

namespace strivora::platform {

std::string_view logLevelName(LogLevel level) {
  static constexpr std::string_view kNames[] = {"trace", "info", "warn", "error"};
  const auto index = static_cast<std::size_t>(level);
  return index < std::size(kNames) ? kNames[index] : "unknown";
}

std::string asOneLogLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      line.push_back(c);
    } else if (const std::size_t named = std::string_view("\n\r\t").find(c);
               named != std::string_view::npos) {
      line += {'\\', "nrt"[named]};
    } else {
      line += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
    }
  }
  return line;
}

void StderrLogChannel::log(LogLevel level, std::string_view text) {
  const std::string line =
      "[strivora] [" + std::string(logLevelName(level)) + "] " + asOneLogLine(text) + '\n';
  // One write of the whole line, so that nothing from other writers of
  // standard error lands in its middle.
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

SyslogSystemLog::SyslogSystemLog() {
  // openlog keeps the identity pointer, so it must point at static storage;
  // the process opens its connection once.
  static constexpr char kIdent[] = "strivora";
  static std::once_flag opened;
  std::call_once(opened, [] { openlog(kIdent, LOG_PID, LOG_USER); });
}

void SyslogSystemLog::write(std::string_view text) {
  // "%.*s" writes the text as data, never as a format, and needs no copy
  // ending in a zero byte.
  const std::string line = asOneLogLine(text);
  const int length = line.size() > INT_MAX ? INT_MAX : static_cast<int>(line.size());
  syslog(LOG_USER | LOG_WARNING, "%.*s", length, line.data());
}

}  // namespace strivora::platform
