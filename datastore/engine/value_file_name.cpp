/*
 * Turns a key into a value file name by writing its MD5 digest in hexadecimal, and checks names
 * for that form.
 */
#include "datastore/engine/value_file_name.h"

#include "platform/base/md5.h"

namespace strivora::datastore {

constexpr std::string_view kHex = "0123456789abcdef";

std::string valueFileName(std::string_view key) {
  const platform::Md5Digest digest = platform::md5(key);
  std::string name(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // High half first: byte 0x0c becomes '0', 'c'.
    name[2 * i] = kHex[digest[i] >> 4];
    name[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return name;
}

bool isValueFileName(std::string_view name) {
  return name.size() == 32 && name.find_first_not_of(kHex) == std::string_view::npos;
}

}  // namespace strivora::datastore
