// The application package (a folder, `Strivora.app/`) and the container's
// search paths, as the device's package and search-path services offer them.
// Read-only after construction, so safe to share between threads.
#pragma once

#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/files/file_manager.h"

namespace strivora::platform {

class AppPackage {
 public:
  virtual ~AppPackage() = default;

  virtual Path path() const = 0;
  // CFBundleIdentifier from the information dictionary (empty when absent).
  virtual std::string bundleIdentifier() const = 0;
  // A value from the information dictionary, or none when it is absent.
  virtual std::optional<Value> infoValue(const std::string& key) const = 0;
  // The path of the resource `name`.`extension` in the package, or none when
  // there is no such file.
  virtual std::optional<Path> pathForResource(const std::string& name,
                                              const std::string& extension) const = 0;
};

// The user-domain search paths of the application's container.
class SearchPaths {
 public:
  virtual ~SearchPaths() = default;
  virtual Path documentsDirectory() const = 0;
  virtual Path applicationSupportDirectory() const = 0;
};

}  // namespace strivora::platform
