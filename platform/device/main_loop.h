// The application's main loop: after the delegate has been created, it runs
// the launch callback once, delivers the queued open-URL events in order, runs
// the host's loop body, and at the end tears the script runtime down; a
// launch that terminated the application ends it right after launch.
//
// Everything here runs on the main thread, the one that called run().
#pragma once

#include <string_view>

#include "platform/base/result.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/device/application.h"
#include "platform/device/application_environment.h"
#include "platform/device/script_framework_delegate.h"
#include "platform/framework/native_module.h"
#include "platform/framework/script_runtime.h"

namespace strivora::platform {

class MainLoop {
 public:
  // `application`, `delegate` and `environment` must outlive the loop.
  MainLoop(Application& application, ApplicationDelegate& delegate,
           const ApplicationEnvironment& environment);
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Answers the exit status (0), or the termination when the launch callback
  // ended the application.
  Result<int, Termination> run();

  Application& application() { return application_; }

  // Hands `url` to the delegate's open-URL callback and answers its result.
  bool openURL(const Url& url, const Object& options);

  // The current runtime's instance of module `name`, or null (also when the
  // delegate is not a script-framework delegate, or the runtime is down).
  NativeModule* module(std::string_view name) const;
  ScriptRuntime* runtime() const;

  // Tears the runtime down and creates it again; returns once the new
  // runtime and its modules exist. Logs a warning and does nothing when the
  // delegate is not a script-framework delegate.
  void reload();

 private:
  Application& application_;
  ApplicationDelegate& delegate_;
  const ApplicationEnvironment& environment_;
  ScriptFrameworkDelegate* scriptFramework_;  // the delegate, when it is one
};

}  // namespace strivora::platform
