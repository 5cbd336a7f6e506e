// Lengths of texts in UTF-16 code units, the unit of the store's inline
// threshold and of the value cache's cost. Texts are held as UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace strivora::datastore {

// The number of UTF-16 code units of valid UTF-8 `text`: one per character,
// two for a character outside the Basic Multilingual Plane.
std::size_t utf16Length(std::string_view text);

}  // namespace strivora::datastore
