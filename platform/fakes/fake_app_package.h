// A test double of the application package: the bundle identifier, the
// information dictionary and the resources are whatever the test sets.
//
// Setters are for the test's set-up; once the package is handed to code
// under test it is only read, and reading is safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/base/value.h"
#include "platform/files/app_package.h"

namespace strivora::platform::fakes {

class FakeAppPackage final : public AppPackage {
 public:
  explicit FakeAppPackage(Path folder = "/fake/Strivora.app") : folder_(std::move(folder)) {}

  // Also sets CFBundleIdentifier in the information dictionary.
  void setBundleIdentifier(std::string identifier);
  void setInfoValue(std::string key, Value value) { info_.set(std::move(key), std::move(value)); }
  void removeInfoValue(const std::string& key);
  void setInfo(Object info) { info_ = std::move(info); }
  // pathForResource(name, extension) answers `path` from now on.
  void setResource(const std::string& name, const std::string& extension, Path path);
  void removeResource(const std::string& name, const std::string& extension);

  const Object& info() const { return info_; }

  Path path() const override { return folder_; }
  std::string bundleIdentifier() const override;
  std::optional<Value> infoValue(const std::string& key) const override;
  std::optional<Path> pathForResource(const std::string& name,
                                      const std::string& extension) const override;

 private:
  static std::string resourceName(const std::string& name, const std::string& extension);

  Path folder_;
  Object info_;
  std::map<std::string, Path> resources_;  // by "name.extension"
};

}  // namespace strivora::platform::fakes
