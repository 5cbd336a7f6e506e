// Results of calls that can fail: a value, or the error that stopped the
// call; nothing in the platform layer throws across its interfaces. Plain
// values, as safe to share between threads as what they hold.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace strivora::platform {

// Foundation's file-error codes, which the store's error objects and the
// migration's "no such file" test rely on.
inline constexpr std::int64_t kFileNoSuchFile = 4;
inline constexpr std::int64_t kFileReadUnknown = 256;
inline constexpr std::int64_t kFileReadNoPermission = 257;
inline constexpr std::int64_t kFileWriteUnknown = 512;
inline constexpr std::int64_t kFileWriteNoPermission = 513;
inline constexpr std::int64_t kFileWriteFileExists = 516;
inline constexpr std::int64_t kFileWriteOutOfSpace = 640;

// A failed platform call: Foundation's error code, the error's full
// description (domain, code, reason and the path concerned), and the system's
// error number (errno) when a system call failed, 0 otherwise.
struct PlatformError {
  std::int64_t code = 0;
  std::string description;
  int posixError = 0;
};

// A value of type T, or the error E that stopped the call. Platform calls
// fail with a PlatformError; other layers name their own error types.
template <typename T, typename E = PlatformError>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// A call that yields nothing but can fail.
template <typename E>
class [[nodiscard]] Result<void, E> : public Result<std::monostate, E> {
 public:
  Result() : Result<std::monostate, E>(std::monostate{}) {}
  using Result<std::monostate, E>::Result;
};

}  // namespace strivora::platform
