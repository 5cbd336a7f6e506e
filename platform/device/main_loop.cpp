/*
 * Drives one delegate through launch, the queued URL events, the host's body and the teardown of
 * the script runtime. URLs from the queue and from the body take the same path to the delegate,
 * and module lookups go through whatever runtime is current.
 */
#include "platform/device/main_loop.h"

namespace strivora::platform {

// The cast gives null when the delegate has no script runtime; the methods below test the pointer
// before using it.
MainLoop::MainLoop(Application& application, ApplicationDelegate& delegate,
                   const ApplicationEnvironment& environment)
    : application_(application),
      delegate_(delegate),
      environment_(environment),
      scriptFramework_(dynamic_cast<ScriptFrameworkDelegate*>(&delegate)) {}

Result<int, Termination> MainLoop::run() {
  delegate_.applicationDidFinishLaunchingWithOptions(application_, environment_.launchOptions);
  // Termination is checked once, before the events, so a launch that ended the application
  // delivers none of them.
  if (application_.termination()) return *application_.termination();
  for (const OpenURLEvent& event : environment_.openURLEvents) openURL(event.url, event.options);
  if (environment_.runLoopBody) environment_.runLoopBody(*this);
  if (scriptFramework_ != nullptr) scriptFramework_->invalidate();
  return 0;
}

bool MainLoop::openURL(const Url& url, const Object& options) {
  return delegate_.applicationOpenURLOptions(application_, url, options);
}

ScriptRuntime* MainLoop::runtime() const {
  return scriptFramework_ != nullptr ? scriptFramework_->runtime() : nullptr;
}

// Looked up afresh on each call, because a reload replaces the runtime and its modules; a pointer
// kept from before it would dangle.
NativeModule* MainLoop::module(std::string_view name) const {
  ScriptRuntime* current = runtime();
  return current != nullptr ? current->module(name) : nullptr;
}

void MainLoop::reload() {
  if (scriptFramework_ == nullptr) {
    environment_.log.log(LogLevel::kWarning,
                         "Reload ignored: the application delegate runs no script runtime.");
    return;
  }
  scriptFramework_->reload();
}

}  // namespace strivora::platform
