/*
 * Asks the package anew on each call, caching nothing, and turns a found path into a file URL; a
 * miss becomes nullopt.
 */
#include "shell/bundle_locator.h"

#include <string>

namespace strivora::shell {

std::optional<platform::Url> locateBundle(const platform::AppPackage& package) {
  std::optional<platform::Path> path = package.pathForResource(
      std::string(kBundleResourceName), std::string(kBundleResourceExtension));
  if (!path) return std::nullopt;
  return platform::Url::fileURLWithPath(*path);
}

}  // namespace strivora::shell
