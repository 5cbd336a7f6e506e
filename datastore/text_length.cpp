#include "datastore/text_length.h"

namespace strivora::datastore {

std::size_t utf16Length(std::string_view text) {
  // Every byte that starts a character counts one unit; a four-byte lead
  // (0xF0 and up) starts a surrogate pair and counts one more.
  std::size_t units = 0;
  for (unsigned char byte : text) {
    units += (byte & 0xC0) != 0x80;
    units += byte >= 0xF0;
  }
  return units;
}

}  // namespace strivora::datastore
