// The platform's MD5 digest. Safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace strivora::platform {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::string_view bytes);

}  // namespace strivora::platform
