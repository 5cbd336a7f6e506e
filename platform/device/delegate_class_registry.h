// The classes that the main loop can instantiate by name as the application
// delegate, as the platform's runtime finds a class from its name. A class
// registers itself once, typically from a static initializer of its own
// source file. Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/device/application.h"

namespace strivora::platform {

struct ApplicationEnvironment;

class DelegateClassRegistry {
 public:
  using Factory =
      std::function<std::unique_ptr<ApplicationDelegate>(const ApplicationEnvironment&)>;

  // The process's registry.
  static DelegateClassRegistry& shared();

  // Registers `factory` under `className`, replacing an earlier one of that
  // name. Answers true, so that a static initializer can hold the call.
  bool registerClass(std::string className, Factory factory);
  bool contains(std::string_view className) const;

  // A new instance of the class named `className`, or null when no class of
  // that name is registered.
  std::unique_ptr<ApplicationDelegate> create(std::string_view className,
                                              const ApplicationEnvironment& environment) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory, std::less<>> factories_;
};

}  // namespace strivora::platform
