/*
 * Accepts empty input directly and leaves all other bytes to simdjson.
 */
#include "platform/base/utf8.h"

#include <simdjson.h>

namespace strivora::platform {

bool isValidUtf8(std::string_view bytes) {
  return bytes.empty() || simdjson::validate_utf8(bytes.data(), bytes.size());
}

}  // namespace strivora::platform
