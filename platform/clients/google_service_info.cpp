/*
 * Locates the service file in the package and parses it anew on each call, and picks single text
 * members out of the result.
 */
#include "platform/clients/google_service_info.h"

#include <optional>
#include <string>

#include "platform/clients/plist_app_package.h"

namespace strivora::platform {

Result<Object> readGoogleServiceInfo(const AppPackage& package) {
  std::string name(kGoogleServiceInfoName);
  std::string extension(kGoogleServiceInfoExtension);
  std::optional<Path> path = package.pathForResource(name, extension);
  if (!path) {
    return PlatformError{kFileNoSuchFile, "The application package " + package.path().string() +
                                              " holds no " + name + "." + extension + "."};
  }
  return readPropertyList(*path);
}

// The view points into `info`, so it must not outlive that map or a change to the member.
std::string_view textMember(const Object& info, std::string_view key) {
  const Value* value = info.find(key);
  if (value == nullptr || !value->isString()) return {};
  return value->asString();
}

}  // namespace strivora::platform
