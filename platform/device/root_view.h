// The script framework's root view: the view in which the bundle's root
// component is shown. Creating it, or attaching a new runtime after a reload,
// starts the component in that runtime. Main thread only.
#pragma once

#include <string>
#include <utility>

#include "platform/base/value.h"
#include "platform/device/view.h"
#include "platform/framework/script_runtime.h"

namespace strivora::platform {

class RootView : public View {
 public:
  // Starts `componentName` with `initialProperties` in `runtime`.
  RootView(ScriptRuntime& runtime, std::string componentName, Object initialProperties)
      : componentName_(std::move(componentName)), initialProperties_(std::move(initialProperties)) {
    attach(runtime);
  }

  const std::string& componentName() const { return componentName_; }
  const Object& initialProperties() const { return initialProperties_; }
  // The runtime the component runs in, or null while there is none.
  ScriptRuntime* runtime() const { return runtime_; }

  // Shows the same component, with the same properties, in `runtime`.
  void attach(ScriptRuntime& runtime) {
    runtime_ = &runtime;
    runtime.runApplication(componentName_, initialProperties_);
  }
  // The runtime is going away; the view shows nothing until the next attach.
  void detach() { runtime_ = nullptr; }

 private:
  std::string componentName_;
  Object initialProperties_;
  ScriptRuntime* runtime_ = nullptr;  // owned by the application delegate
};

}  // namespace strivora::platform
