// The application object, one per process, which the main loop hands to every
// callback of the application delegate; the role of that delegate; and the
// stand-ins of what the launch shows, which only hold what the launch gives
// them, so that tests can check the window the application shows. A Screen is
// a plain value, thread-safe; the rest is main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/base/url.h"
#include "platform/base/value.h"

namespace strivora::platform {

// A rectangle in points.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect& other) const = default;
};

struct Screen {
  explicit Screen(Rect area) : bounds(area) {}
  // A phone-sized main screen, for when the host names none.
  static Screen standard() { return Screen(Rect{0, 0, 390, 844}); }

  Rect bounds;
};

// The system's named colours that the application uses.
enum class Color { kClear, kSystemBackground };

class View {
 public:
  virtual ~View() = default;

  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(Color color) { backgroundColor_ = color; }

 private:
  Color backgroundColor_ = Color::kClear;
};

class ViewController {
 public:
  View* view() const { return view_.get(); }
  void setView(std::unique_ptr<View> view) { view_ = std::move(view); }

 private:
  std::unique_ptr<View> view_;
};

// The role of an object that receives a window scene's events. The stand-in
// scene sends none; the role matters for who is attached to it.
class SceneDelegate {
 public:
  virtual ~SceneDelegate() = default;
};

class WindowScene {
 public:
  SceneDelegate* delegate() const { return delegate_; }
  void setDelegate(SceneDelegate* delegate) { delegate_ = delegate; }

 private:
  SceneDelegate* delegate_ = nullptr;  // not owned, as on the device
};

class Window {
 public:
  Window(Rect frame, WindowScene& scene) : frame_(frame), scene_(&scene) {}

  Rect frame() const { return frame_; }
  WindowScene* windowScene() const { return scene_; }

  ViewController* rootViewController() const { return rootViewController_.get(); }
  void setRootViewController(std::unique_ptr<ViewController> controller) {
    rootViewController_ = std::move(controller);
  }

  // Nothing else makes a stand-in window key or visible, or undoes it.
  void makeKeyAndVisible() { keyAndVisible_ = true; }
  bool isKeyWindow() const { return keyAndVisible_; }
  bool isVisible() const { return keyAndVisible_; }

 private:
  Rect frame_;
  WindowScene* scene_;
  std::unique_ptr<ViewController> rootViewController_;
  bool keyAndVisible_ = false;
};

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
