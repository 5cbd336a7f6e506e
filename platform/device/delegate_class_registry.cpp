/*
 * Maps class names to factories under one mutex. Registrations and lookups take it, but a factory
 * runs outside it.
 */
#include "platform/device/delegate_class_registry.h"

#include <utility>

namespace strivora::platform {

DelegateClassRegistry& DelegateClassRegistry::shared() {
  // Built on first use, so static initializers in other source files can register in any order.
  static DelegateClassRegistry registry;
  return registry;
}

bool DelegateClassRegistry::registerClass(std::string className, Factory factory) {
  std::lock_guard lock(mutex_);
  factories_.insert_or_assign(std::move(className), std::move(factory));
  return true;
}

bool DelegateClassRegistry::contains(std::string_view className) const {
  std::lock_guard lock(mutex_);
  return factories_.find(className) != factories_.end();
}

std::unique_ptr<ApplicationDelegate> DelegateClassRegistry::create(
    std::string_view className, const ApplicationEnvironment& environment) const {
  Factory factory;
  {
    std::lock_guard lock(mutex_);
    auto found = factories_.find(className);
    if (found == factories_.end()) return nullptr;
    factory = found->second;
  }
  // The lock is released by now, so a factory may itself use the registry without deadlocking on
  // mutex_.
  return factory(environment);
}

}  // namespace strivora::platform
