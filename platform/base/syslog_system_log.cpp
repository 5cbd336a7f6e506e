#include "platform/base/syslog_system_log.h"

#include <syslog.h>

#include <climits>
#include <mutex>
#include <string>

namespace strivora::platform {

namespace {

constexpr char kIdent[] = "strivora";

}  // namespace

SyslogSystemLog::SyslogSystemLog() {
  // openlog keeps the identity pointer, so it must point at static storage;
  // the process opens its connection once.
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
