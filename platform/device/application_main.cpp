/*
 * Starts the application from its class names and runs it to its end. The entry function checks
 * the principal class, has the registry find a factory for the delegate, hands the new delegate to
 * the application and runs the main loop over both. The loop reaches the script runtime only
 * through the delegate.
 */
#include "platform/device/application_main.h"

#include <utility>

namespace strivora::platform {
namespace {

constexpr int kLaunchFailed = 1;

// A refusal is an ordinary status of 1, not a termination, so the caller finds it on the value
// side of the Result.
int refuse(LogChannel& log, std::string text) {
  log.log(LogLevel::kError, text);
  return kLaunchFailed;
}

}  // namespace

MainLoop::MainLoop(Application& application, ApplicationDelegate& delegate,
                   const ApplicationEnvironment& environment)
    : application_(application),
      delegate_(delegate),
      environment_(environment),
      scriptFramework_(dynamic_cast<ScriptFrameworkDelegate*>(&delegate)) {}

Result<int, Termination> MainLoop::run() {
  delegate_.applicationDidFinishLaunchingWithOptions(application_, environment_.launchOptions);
  if (application_.termination()) return *application_.termination();
  for (const OpenURLEvent& event : environment_.openURLEvents) openURL(event.url, event.options);
  if (environment_.runLoopBody) environment_.runLoopBody(*this);
  // Teardown waits until the body has returned, because the body may still look up modules or
  // reload.
  if (scriptFramework_ != nullptr) scriptFramework_->invalidate();
  return 0;
}

bool MainLoop::openURL(const Url& url, const Object& options) {
  return delegate_.applicationOpenURLOptions(application_, url, options);
}

ScriptRuntime* MainLoop::runtime() const {
  return scriptFramework_ != nullptr ? scriptFramework_->runtime() : nullptr;
}

NativeModule* MainLoop::module(std::string_view name) const {
  ScriptRuntime* current = runtime();
  return current != nullptr ? current->module(name) : nullptr;
}

void MainLoop::reload() {
  if (scriptFramework_ != nullptr) return scriptFramework_->reload();
  environment_.log.log(LogLevel::kWarning,
                       "Reload ignored: the application delegate runs no script runtime.");
}

// The instance is built on first use, so static initializers in other source files can register in
// whatever order they run.
DelegateClassRegistry& DelegateClassRegistry::shared() {
  static DelegateClassRegistry registry;
  return registry;
}

bool DelegateClassRegistry::registerClass(std::string className, Factory factory) {
  std::lock_guard lock(mutex_);
  factories_.insert_or_assign(std::move(className), std::move(factory));
  return true;
}

// The copy is made under the lock but called after its release, so a factory may itself use the
// registry without deadlocking on the mutex.
DelegateClassRegistry::Factory DelegateClassRegistry::find(std::string_view className) const {
  std::lock_guard lock(mutex_);
  const auto found = factories_.find(className);
  return found == factories_.end() ? nullptr : found->second;
}

// The stand-in application reads no arguments of its own.
Result<int, Termination> UIApplicationMain(int /*argc*/, char** /*argv*/,
                                           const char* principalClassName,
                                           const char* delegateClassName,
                                           const ApplicationEnvironment& environment) {
  if (principalClassName != nullptr &&
      std::string_view(principalClassName) != kApplicationClassName) {
    return refuse(environment.log,
                  "Unable to instantiate the application class " + std::string(principalClassName));
  }
  std::string delegateName = delegateClassName != nullptr ? delegateClassName : "";
  const DelegateClassRegistry::Factory factory = DelegateClassRegistry::shared().find(delegateName);
  // An unknown name gives an empty function, which would throw if called; a factory that answers
  // null ends in the same refusal.
  std::unique_ptr<ApplicationDelegate> delegate = factory ? factory(environment) : nullptr;
  if (!delegate) {
    return refuse(environment.log,
                  "Unable to instantiate the application delegate class \"" + delegateName + "\"");
  }
  // Declared after the delegate, the application is destroyed before it, so the raw pointer handed
  // over below stays valid for the application's whole life.
  Application application(environment.mainScreen);
  application.setDelegate(delegate.get());
  return MainLoop(application, *delegate, environment).run();
}

}  // namespace strivora::platform
