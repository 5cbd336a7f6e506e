// The script framework's native-module interface, and the registry from which
// each script runtime creates its modules.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/serial_queue.h"
#include "platform/base/value.h"

namespace strivora::platform {

// A completion callback: takes the answer's argument list. Callable from any
// thread, exactly once.
using Callback = std::function<void(Array arguments)>;

// What the framework requires of an argument before it calls a method.
enum class ArgumentKind { kArray, kAny };

struct MethodSpec {
  std::string name;
  std::vector<ArgumentKind> parameters;  // without the trailing callback
};

class NativeModule {
 public:
  virtual ~NativeModule() = default;

  virtual std::string moduleName() const = 0;
  // The queue on which the framework calls invoke() and invalidate().
  virtual SerialQueue& methodQueue() = 0;
  // The module's methods, the same for as long as the module lives: each
  // call is dispatched by name through them.
  virtual const std::vector<MethodSpec>& methods() const = 0;

  // Runs one method, on the method queue. The framework has checked that the
  // method exists and that `arguments` match its parameters.
  virtual void invoke(std::string_view method, Array arguments, Callback callback) = 0;

  // The runtime is being torn down; runs on the method queue.
  virtual void invalidate() {}
};

// Registration: each module kind registers a factory under its name; the
// script runtime creates one instance of each when it sets itself up.
class ModuleRegistry {
 public:
  using Factory = std::function<std::unique_ptr<NativeModule>()>;

  // A later registration under the same name replaces the earlier factory and
  // keeps its place, so the runtime still creates one instance per name.
  void registerModule(std::string name, Factory factory) {
    auto found = std::ranges::find(factories_, name, &decltype(factories_)::value_type::first);
    if (found == factories_.end()) found = factories_.emplace(found, std::move(name), nullptr);
    found->second = std::move(factory);
  }
  const std::vector<std::pair<std::string, Factory>>& factories() const { return factories_; }

 private:
  std::vector<std::pair<std::string, Factory>> factories_;
};

}  // namespace strivora::platform
