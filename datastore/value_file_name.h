// Value file names: the MD5 digest of the key's UTF-8 bytes as 32 lowercase
// hexadecimal digits, no extension. The whole key is digested, also past a
// zero character, so two different keys never share a value file.
#pragma once

#include <string>
#include <string_view>

namespace strivora::datastore {

std::string valueFileName(std::string_view key);

}  // namespace strivora::datastore
