// The view stand-ins the launch builds: a view with a background colour, and
// a plain view controller that owns the view it shows. They only hold what
// the launch gives them, so tests can check the window the application shows.
// Main thread only.
#pragma once

#include <memory>
#include <utility>

namespace strivora::platform {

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

}  // namespace strivora::platform
