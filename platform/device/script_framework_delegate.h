// The script framework's application-delegate base. An application's delegate
// derives from it, names the bundle's root component and its initial
// properties, and overrides bundleURLForRuntime() to say where the bundle
// lies. The base owns the script runtime, so it can reload it. Main thread
// only, like every application-delegate callback.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/log.h"
#include "platform/base/value.h"
#include "platform/device/application.h"
#include "platform/framework/native_module.h"
#include "platform/framework/script_runtime.h"

namespace strivora::platform {

// The view in which the bundle's root component is shown. Creating it, or
// attaching a new runtime after a reload, starts the component in that
// runtime.
class RootView : public View {
 public:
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

// What the framework needs from the process: its log channel and the native
// modules that each runtime instantiates. Both must outlive the delegate.
struct ScriptFrameworkServices {
  LogChannel& log;
  const ModuleRegistry& modules;
};

// Logged when a delegate leaves the base's bundle-location callback in place.
inline constexpr std::string_view kBundleURLNotOverriddenMessage =
    "bundleURLForRuntime must be overridden by the application delegate; "
    "the script framework has no bundle location of its own.";

class ScriptFrameworkDelegate : public ApplicationDelegate,
                                public ScriptRuntimeDelegate,
                                public SceneDelegate {
 public:
  explicit ScriptFrameworkDelegate(ScriptFrameworkServices services) : services_(services) {}

  // The name under which the bundle registers its root component.
  void setRootComponentName(std::string name) { rootComponentName_ = std::move(name); }
  // The properties handed to the root component when it is first shown.
  void setInitialProperties(Object properties) { initialProperties_ = std::move(properties); }

  // In this order: reads the initial properties; creates the runtime unless
  // one exists, with `launchOptions`; builds the root view for the root
  // component with the system background colour; shows it through a plain
  // view controller in a window covering the main screen; becomes the
  // delegate of the window's scene; makes the window key and visible.
  // Always answers true.
  bool applicationDidFinishLaunchingWithOptions(
      Application& application, const std::optional<Object>& launchOptions) override;

  // The base knows no bundle location: it logs that the callback must be
  // overridden and answers none.
  std::optional<Url> bundleURLForRuntime(ScriptRuntime& runtime) override;

  ScriptRuntime* runtime() const { return runtime_.get(); }
  Window* window() const { return window_.get(); }
  RootView* rootView() const { return rootView_; }

  // Tears the runtime down (its modules are invalidated and destroyed).
  void invalidate();
  // Tears the runtime down and creates a new one with the launch options of
  // the launch; the root view, if shown, starts its component in it again.
  void reload();

 private:
  void createRuntime(const std::optional<Object>& launchOptions);

  ScriptFrameworkServices services_;
  std::string rootComponentName_;
  Object initialProperties_;
  std::optional<Object> launchOptions_;
  std::unique_ptr<ScriptRuntime> runtime_;
  std::unique_ptr<Window> window_;  // destroyed before the runtime it shows
  RootView* rootView_ = nullptr;    // owned through the window
};

}  // namespace strivora::platform
