// Results of platform calls: a value, or the platform error that stopped the
// call. Errors are values here; nothing in the platform layer throws across
// its interfaces.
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
inline constexpr std::int64_t kFileReadInapplicableEncoding = 261;
inline constexpr std::int64_t kFileWriteUnknown = 512;
inline constexpr std::int64_t kFileWriteNoPermission = 513;
inline constexpr std::int64_t kFileWriteFileExists = 516;
inline constexpr std::int64_t kFileWriteOutOfSpace = 640;

// A failed platform call: Foundation's error code and the error's full
// description (domain, code, reason and the path concerned).
struct PlatformError {
  std::int64_t code = 0;
  std::string description;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}              // NOLINT: implicit by design
  Result(PlatformError error) : state_(std::move(error)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const PlatformError& error() const { return std::get<PlatformError>(state_); }

 private:
  std::variant<T, PlatformError> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(PlatformError error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const PlatformError& error() const { return error_; }

 private:
  PlatformError error_;
  bool ok_ = true;
};

}  // namespace strivora::platform
