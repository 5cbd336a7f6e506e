// The application object: the one per process that the main loop creates and
// hands to every application-delegate callback. It knows its delegate, the
// main screen and the scene its windows belong to. Main thread only.
#pragma once

#include "platform/device/screen.h"
#include "platform/device/window.h"

namespace strivora::platform {

class ApplicationDelegate;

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

 private:
  Screen mainScreen_;
  WindowScene scene_;
  ApplicationDelegate* delegate_ = nullptr;
};

}  // namespace strivora::platform
