// The application package of the desktop host: a folder holding Info.plist
// (an XML or binary property list), read once when the package is opened, and
// the package's resources, as on the device. Immutable after open(), so safe
// to share between threads; the property-list reader is safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/base/value.h"
#include "platform/files/app_package.h"

namespace strivora::platform {

// Reads the property list `file`, whose root must be a dictionary. Strings,
// booleans, integers, reals, arrays and dictionaries become the values of the
// same kind; data becomes its Base64 text and a date its ISO 8601 text
// ("2001-01-01T00:00:00Z"), as an XML property list writes them. Fails with
// the file error of reading (kFileNoSuchFile when it is missing), or with
// kFileReadUnknown when the content is no property list or its root no
// dictionary; the description names the file.
Result<Object> readPropertyList(const Path& file);

class PlistAppPackage final : public AppPackage {
 public:
  // Opens the package `folder` by reading its Info.plist; fails as
  // readPropertyList() does for that file.
  static Result<std::unique_ptr<PlistAppPackage>> open(const Path& folder);

  Path path() const override { return folder_; }
  std::string bundleIdentifier() const override;
  std::optional<Value> infoValue(const std::string& key) const override;
  // <folder>/<name>.<extension> (or <folder>/<name> when `extension` is
  // empty), when that is a file or a link to one.
  std::optional<Path> pathForResource(const std::string& name,
                                      const std::string& extension) const override;

 private:
  PlistAppPackage(Path folder, Object info) : folder_(std::move(folder)), info_(std::move(info)) {}

  Path folder_;
  Object info_;
};

}  // namespace strivora::platform
