// The device's screen, as far as the application's window needs it: the
// bounds that a full-screen window covers. A plain value; thread-safe.
#pragma once

namespace strivora::platform {

// A rectangle in points.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect& other) const = default;
};

class Screen {
 public:
  explicit Screen(Rect bounds) : bounds_(bounds) {}

  // A phone-sized main screen, for when the host names none.
  static Screen standard() { return Screen(Rect{0, 0, 390, 844}); }

  Rect bounds() const { return bounds_; }

 private:
  Rect bounds_;
};

}  // namespace strivora::platform
