// The platform's application main entry, UIApplicationMain(), with the
// environment that a host (or a test) hands it, where on a device it is
// implicit; the main loop it runs; the registry of application-delegate
// classes; and the autorelease scope that wraps the process entry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/result.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/clients/hosted_clients.h"
#include "platform/device/application.h"
#include "platform/device/script_framework_delegate.h"
#include "platform/files/app_package.h"
#include "platform/framework/native_module.h"
#include "platform/framework/script_runtime.h"

namespace strivora::platform {

class MainLoop;

// A request of the system to open a URL, delivered after launch.
struct OpenURLEvent {
  Url url;
  Object options;
};

// What the main loop does after launch and the queued URL events, on the main
// thread; the loop ends when it returns.
using RunLoopBody = std::function<void(MainLoop& loop)>;

// What the process gives its main loop, as the system does on a device.
// Read-only while the loop runs; what it refers to must outlive the loop.
struct ApplicationEnvironment {
  const AppPackage& package;      // the main application package
  LogChannel& log;                // the script framework's log channel
  const ModuleRegistry& modules;  // the native modules each runtime creates
  HostedClients clients;
  std::optional<Object> launchOptions = {};      // absent unless the system gives some
  std::vector<OpenURLEvent> openURLEvents = {};  // delivered in order, after launch
  RunLoopBody runLoopBody = {};                  // none: the loop ends after the events
  Screen mainScreen = Screen::standard();
};

// The application's main loop, run once the delegate exists. Main thread only.
class MainLoop {
 public:
  // `application`, `delegate` and `environment` must outlive the loop.
  MainLoop(Application& application, ApplicationDelegate& delegate,
           const ApplicationEnvironment& environment);
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Runs the launch callback once, delivers the queued open-URL events in
  // order, runs the host's loop body and tears the script runtime down, then
  // answers 0; a launch that terminated the application ends the run at once
  // with that termination.
  Result<int, Termination> run();

  Application& application() { return application_; }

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

// The classes that application main can instantiate by name as the
// application delegate, as the platform's runtime finds a class from its
// name. A class registers itself once, typically from a static initializer of
// its own source file. Thread-safe.
class DelegateClassRegistry {
 public:
  using Factory =
      std::function<std::unique_ptr<ApplicationDelegate>(const ApplicationEnvironment&)>;

  static DelegateClassRegistry& shared();

  // Registers `factory` under `className`, replacing an earlier one of that
  // name. Answers true, so that a static initializer can hold the call.
  bool registerClass(std::string className, Factory factory);
  // A copy of the factory of the class named `className`, to be called without
  // the registry's lock held; none when no class of that name is registered.
  Factory find(std::string_view className) const;
  bool contains(std::string_view className) const { return find(className) != nullptr; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory, std::less<>> factories_;
};

// The autorelease scope that wraps the process entry on the device. Nothing
// here is released later than its owner lets go, so the scope only keeps
// count of how deeply scopes are open on the calling thread, which lets tests
// see that work ran inside one. Per thread; not shared.
class AutoreleaseScope {
 public:
  AutoreleaseScope() { ++depth_; }
  ~AutoreleaseScope() { --depth_; }
  AutoreleaseScope(const AutoreleaseScope&) = delete;
  AutoreleaseScope& operator=(const AutoreleaseScope&) = delete;

  static int depth() { return depth_; }

 private:
  static thread_local inline int depth_ = 0;
};

// Runs the application on the calling thread, which becomes the main thread,
// until the main loop ends; answers the loop's exit status or the termination
// with which a delegate callback ended the application. `principalClassName`
// null (or kApplicationClassName) means the default application class. When a
// class name names no class, that is logged at error level and the answer is
// 1, without launching.
Result<int, Termination> UIApplicationMain(int argc, char** argv, const char* principalClassName,
                                           const char* delegateClassName,
                                           const ApplicationEnvironment& environment);

}  // namespace strivora::platform
