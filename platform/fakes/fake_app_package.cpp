/*
 * Answers package queries from memory, without looking at the disk. The bundle identifier has no
 * field of its own: it lives in the information dictionary, so replacing or editing the dictionary
 * changes it too. Resources sit in a map under their joined file name, and setting, removing and
 * looking up all build that key with the same helper.
 */
#include "platform/fakes/fake_app_package.h"

namespace strivora::platform::fakes {

namespace {

constexpr char kBundleIdentifierKey[] = "CFBundleIdentifier";

}  // namespace

void FakeAppPackage::setBundleIdentifier(std::string identifier) {
  info_.set(kBundleIdentifierKey, std::move(identifier));
}

// Removing an absent key leaves the same members in place.
void FakeAppPackage::removeInfoValue(const std::string& key) {
  // Object has no removal; rebuild it without the member.
  Object remaining;
  for (const auto& [name, value] : info_) {
    if (name != key) remaining.appendUnique(name, value);
  }
  info_ = std::move(remaining);
}

void FakeAppPackage::setResource(const std::string& name, const std::string& extension, Path path) {
  resources_[resourceName(name, extension)] = std::move(path);
}

void FakeAppPackage::removeResource(const std::string& name, const std::string& extension) {
  resources_.erase(resourceName(name, extension));
}

std::string FakeAppPackage::bundleIdentifier() const {
  const Value* identifier = info_.find(kBundleIdentifierKey);
  // A value that is not a string counts as absent and gives an empty identifier.
  return identifier != nullptr && identifier->isString() ? identifier->asString() : std::string();
}

std::optional<Value> FakeAppPackage::infoValue(const std::string& key) const {
  const Value* value = info_.find(key);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::optional<Path> FakeAppPackage::pathForResource(const std::string& name,
                                                    const std::string& extension) const {
  const auto found = resources_.find(resourceName(name, extension));
  if (found == resources_.end()) return std::nullopt;
  return found->second;
}

std::string FakeAppPackage::resourceName(const std::string& name, const std::string& extension) {
  // ("main", "js") becomes "main.js", while ("LICENSE", "") stays "LICENSE" without a trailing
  // dot.
  return extension.empty() ? name : name + "." + extension;
}

}  // namespace strivora::platform::fakes
