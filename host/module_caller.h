// Calls a native module's methods as the script framework does: on the
// module's method queue, through invoke(), and waits for the completion
// callback's answer. For commands that drive one module directly.
//
// Thread-safety: call() may be used from any thread but the module's queue.
#pragma once

#include <string_view>

#include "platform/base/value.h"
#include "platform/framework/native_module.h"

namespace strivora::host {

class ModuleCaller {
 public:
  // `module` must outlive this object.
  explicit ModuleCaller(platform::NativeModule& module) : module_(module) {}

  // Runs `method` with `arguments` (the framework's checks are the caller's
  // business) and returns the argument list the callback was called with.
  platform::Array call(std::string_view method, platform::Array arguments);

  // Invalidates the module on its queue, as tearing the runtime down does.
  void invalidate();

 private:
  platform::NativeModule& module_;
};

}  // namespace strivora::host
