// The application object, one per process, which the main loop hands to every
// callback of the application delegate; and the role of that delegate, whose
// callbacks the main loop calls for the application's life events. Main
// thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/device/window.h"

namespace strivora::platform {

class ApplicationDelegate;

// Why a delegate callback ended the application. On the device a failure
// that nothing handles ends the process with its message; here the callback
// hands the message to terminate() and the application's main answers it.
struct Termination {
  std::string reason;
};

// The class name under which the default application class is known.
inline constexpr const char* kApplicationClassName = "Application";

class Application {
 public:
  explicit Application(Screen mainScreen = Screen::standard()) : mainScreen_(mainScreen) {}
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Not owned: the main loop keeps the delegate alive while it runs.
  ApplicationDelegate* delegate() const { return delegate_; }
  void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

  const Screen& mainScreen() const { return mainScreen_; }
  WindowScene& connectedScene() { return scene_; }

  // Ends the application from a delegate callback: once the callback returns,
  // the main loop delivers nothing more, tears nothing down and ends with
  // `termination`. A later call does not replace the first.
  void terminate(Termination termination) {
    if (!termination_) termination_ = std::move(termination);
  }
  const std::optional<Termination>& termination() const { return termination_; }

 private:
  Screen mainScreen_;
  WindowScene scene_;
  ApplicationDelegate* delegate_ = nullptr;
  std::optional<Termination> termination_;
};

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  // Launch has finished; `launchOptions` is absent when the application was
  // started without any. The answer tells whether the application can go on.
  virtual bool applicationDidFinishLaunchingWithOptions(
      Application& application, const std::optional<Object>& launchOptions) = 0;

  // The system asks the application to open `url`. A delegate that does not
  // handle URLs keeps this default, and the application declines every URL.
  virtual bool applicationOpenURLOptions(Application& /*application*/, const Url& /*url*/,
                                         const Object& /*options*/) {
    return false;
  }
};

}  // namespace strivora::platform
