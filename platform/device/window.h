// The window stand-ins: a window showing a root view controller, and the scene
// the window belongs to, whose delegate receives the scene's life events.
// Main thread only.
#pragma once

#include <memory>
#include <utility>

#include "platform/device/screen.h"
#include "platform/device/view.h"

namespace strivora::platform {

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

  void makeKeyAndVisible() {
    key_ = true;
    visible_ = true;
  }
  bool isKeyWindow() const { return key_; }
  bool isVisible() const { return visible_; }

 private:
  Rect frame_;
  WindowScene* scene_;
  std::unique_ptr<ViewController> rootViewController_;
  bool key_ = false;
  bool visible_ = false;
};

}  // namespace strivora::platform
