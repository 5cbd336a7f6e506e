// Test-only: an application package over a real folder (its resources are
// the folder's files) whose information dictionary is given in code, and which
// journals every resource lookup as "package.pathForResource <name>.<ext>".
// Read-only after construction, apart from the journal.
#pragma once

#include <optional>
#include <string>

#include "platform/app_package.h"
#include "platform/fakes/call_journal.h"
#include "platform/value.h"

namespace strivora::platform::fakes {

class JournalingAppPackage final : public AppPackage {
 public:
  // `journal` may be null; otherwise it must outlive the package.
  explicit JournalingAppPackage(Path folder, Object info = {}, CallJournal* journal = nullptr);

  Path path() const override { return folder_; }
  std::string bundleIdentifier() const override;
  std::optional<Value> infoValue(const std::string& key) const override;
  std::optional<Path> pathForResource(const std::string& name,
                                      const std::string& extension) const override;

 private:
  Path folder_;
  Object info_;
  CallJournal* journal_;
};

}  // namespace strivora::platform::fakes
