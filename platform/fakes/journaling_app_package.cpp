/*
 * Serves a package from a real folder and an information dictionary handed over at construction.
 * Dictionary queries are answered from memory and leave no trace; resource lookups are journaled
 * and then checked on disk.
 */
#include "platform/fakes/journaling_app_package.h"

#include <filesystem>
#include <utility>

namespace strivora::platform::fakes {

JournalingAppPackage::JournalingAppPackage(Path folder, Object info, CallJournal* journal)
    : folder_(std::move(folder)), info_(std::move(info)), journal_(journal) {}

std::string JournalingAppPackage::bundleIdentifier() const {
  const Value* identifier = info_.find("CFBundleIdentifier");
  return identifier != nullptr && identifier->isString() ? identifier->asString() : std::string();
}

std::optional<Value> JournalingAppPackage::infoValue(const std::string& key) const {
  const Value* value = info_.find(key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::optional<Path> JournalingAppPackage::pathForResource(const std::string& name,
                                                          const std::string& extension) const {
  std::string fileName = name + "." + extension;
  // Recorded before the disk check, so lookups that find nothing are journaled as well. A null
  // journal turns recording off.
  if (journal_ != nullptr) journal_->record("package.pathForResource " + fileName);
  Path candidate = folder_ / fileName;
  std::error_code error;
  // The overload with an error code returns false instead of throwing when the path cannot be
  // examined; a folder of that name is no resource either.
  if (!std::filesystem::is_regular_file(candidate, error)) return std::nullopt;
  return candidate;
}

}  // namespace strivora::platform::fakes
