#include "platform/base/stderr_log.h"

#include <cstdio>
#include <string>

namespace strivora::platform {

void StderrLogChannel::log(LogLevel level, std::string_view text) {
  std::string line = "[strivora] [";
  line += logLevelName(level);
  line += "] ";
  line += asOneLogLine(text);
  line += '\n';
  // One write of the whole line, so that nothing from other writers of
  // standard error lands in its middle.
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace strivora::platform
