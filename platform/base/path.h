// Paths on the local file system, as the platform's services take them.
#pragma once

#include <filesystem>

namespace strivora::platform {

using Path = std::filesystem::path;

}  // namespace strivora::platform
