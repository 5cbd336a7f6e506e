// A URL as the platform hands it around: the text as given, with the few
// readings the shell and its stand-ins need (its scheme, and the path of a
// file URL). Immutable, so safe to share between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/path.h"

namespace strivora::platform {

class Url {
 public:
  explicit Url(std::string text) : text_(std::move(text)) {}

  // The file URL of `path`, made absolute against the working folder, with
  // every byte outside the URL's path characters percent-encoded.
  static Url fileURLWithPath(const Path& path);

  const std::string& absoluteString() const { return text_; }

  // The scheme as written, or empty when the text does not start with one.
  std::string_view scheme() const;
  // Schemes compare without regard to case.
  bool hasScheme(std::string_view scheme) const;
  bool isFileURL() const { return hasScheme("file"); }

  // The decoded path of a file URL on this machine; none for any other URL.
  std::optional<Path> filePath() const;

  // The text as it may be logged: the value of every query and fragment
  // parameter whose name says it is a secret (access_token, code, password,
  // key, ...) and the password of the user information are written "…".
  std::string redactedString() const;

  bool operator==(const Url& other) const = default;

 private:
  std::string text_;
};

// Whether two ASCII texts are equal when letter case is ignored.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace strivora::platform
