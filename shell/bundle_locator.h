// Where the packaged script bundle lies: the resource "main" of type
// "jsbundle" in the main application package. There is deliberately no other
// source (no development server, no fallback file): a package without the
// bundle has no bundle location. Reads only; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/url.h"
#include "platform/files/app_package.h"

namespace strivora::shell {

inline constexpr std::string_view kBundleResourceName = "main";
inline constexpr std::string_view kBundleResourceExtension = "jsbundle";

// The file URL of the packaged bundle, or none when the package lacks it.
std::optional<platform::Url> locateBundle(const platform::AppPackage& package);

}  // namespace strivora::shell
