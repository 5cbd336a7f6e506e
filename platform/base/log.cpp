/*
 * Turns a log level into a short word, held in a string literal so that the view never dangles.
 */
#include "platform/base/log.h"

namespace strivora::platform {

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kTrace:
      return "trace";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kWarning:
      return "warn";
    case LogLevel::kError:
      return "error";
  }
  return "unknown";
}

}  // namespace strivora::platform
