// The platform's application main entry: creates the application object and
// the application delegate (by class name, from the registry below), and runs
// the main loop on the calling thread, which becomes the main thread; and the
// autorelease scope that wraps the process entry.
//
// On a device the process's environment is implicit; here it is handed in, so
// that a host (or a test) decides the package, the log channel, the modules,
// the hosted clients, the launch options, the URL events and the loop body.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/device/application.h"
#include "platform/device/application_environment.h"

namespace strivora::platform {

// The classes that application main can instantiate by name as the
// application delegate, as the platform's runtime finds a class from its
// name. A class registers itself once, typically from a static initializer of
// its own source file. Thread-safe.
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

  // How many scopes are open on the calling thread.
  static int depth() { return depth_; }

 private:
  static thread_local inline int depth_ = 0;
};

// Runs the application until the main loop ends and answers its exit status,
// or the termination with which a delegate callback ended the application.
// `principalClassName` null (or kApplicationClassName) means the default
// application class. When a class name names no class, that is logged at
// error level and the answer is 1, without launching.
Result<int, Termination> UIApplicationMain(int argc, char** argv, const char* principalClassName,
                                           const char* delegateClassName,
                                           const ApplicationEnvironment& environment);

}  // namespace strivora::platform
