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

std::string asOneLogLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      line.push_back(c);
      continue;
    }
    line.push_back('\\');
    switch (c) {
      case '\n':
        line.push_back('n');
        break;
      case '\r':
        line.push_back('r');
        break;
      case '\t':
        line.push_back('t');
        break;
      default:
        line.push_back('x');
        line.push_back(kHex[byte >> 4]);
        line.push_back(kHex[byte & 0xf]);
    }
  }
  return line;
}

}  // namespace strivora::platform
