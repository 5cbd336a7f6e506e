// Value file names: the MD5 digest of the key's UTF-8 bytes as 32 lowercase
// hexadecimal digits, no extension. The whole key is digested, also past a
// zero character, so two different keys never share a value file.
#pragma once

#include <string>
#include <string_view>

namespace strivora::datastore {

std::string valueFileName(std::string_view key);

// Whether `name` has the form of a value file name (32 lowercase hexadecimal
// digits), whichever key it was made from.
bool isValueFileName(std::string_view name);

}  // namespace strivora::datastore
