// The system log of the desktop host: syslog(3), under the identity
// "strivora", facility LOG_USER, priority LOG_WARNING (what the store sends
// there are failures it went on after).
//
// Thread-safe: syslog(3) is. Several instances share the process's one
// connection to the system log.
#pragma once

#include <string_view>

#include "platform/base/log.h"

namespace strivora::platform {

class SyslogSystemLog final : public SystemLog {
 public:
  SyslogSystemLog();
  void write(std::string_view text) override;
};

}  // namespace strivora::platform
