// The autorelease scope that wraps the process entry on the device. Nothing
// here is released later than its owner lets go, so the scope only keeps
// count of how deeply scopes are open on the calling thread, which lets tests
// see that work ran inside one. Per thread; not shared.
#pragma once

namespace strivora::platform {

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

}  // namespace strivora::platform
