// UTF-8 validation, vectorised: cold reads of long values check every byte.
// Thread-safe (no state).
#pragma once

#include <string_view>

namespace strivora::platform {

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

}  // namespace strivora::platform
