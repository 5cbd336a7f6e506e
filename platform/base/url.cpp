/*
 * Builds file URLs from paths, and reads the scheme and the file path back out of a URL's text.
 * Nothing parsed is stored, so each reading scans the text again: filePath() uses scheme() to find
 * where the rest begins, then undoes the escapes that fileURLWithPath() writes.
 */
#include "platform/base/url.h"

#include <cctype>
#include <string>

namespace strivora::platform {
namespace {

constexpr std::string_view kFilePrefix = "file://";
constexpr std::string_view kLocalHost = "localhost";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool isSchemeStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool isSchemeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// Characters that stand for themselves in the path of a URL.
bool isPathCharacter(char c) {
  // '%', '?' and '#' are left out, so they get escaped: filePath() would otherwise take them for
  // an escape or for the end of the path.
  static constexpr std::string_view kPunctuation = "-._~!$&'()*+,;=:@/";
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         kPunctuation.find(c) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentEncodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (isPathCharacter(c)) {
      out.push_back(c);
    } else {
      // Unsigned, so that the shift gives an index from 0 to 15 for bytes above 0x7F too: 0xC3
      // becomes "%C3".
      auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xF]);
    }
  }
  return out;
}

// Decodes %XX escapes; none when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%41" passes with 2 < 3, while "%4" fails.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

Url Url::fileURLWithPath(const Path& path) {
  // Normalising works on the text alone, so "/a/../b" becomes "/b" without symbolic links being
  // followed.
  std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
  return Url(std::string(kFilePrefix) + percentEncodePath(absolute));
}

// The result is a view into text_, valid only while this Url lives and keeps its text.
std::string_view Url::scheme() const {
  std::string_view text = text_;
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isSchemeStart(text[0])) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    if (!isSchemeCharacter(text[i])) return {};
  }
  return text.substr(0, colon);
}

bool Url::hasScheme(std::string_view scheme) const {
  std::string_view own = this->scheme();
  return !own.empty() && equalsIgnoringCase(own, scheme);
}

std::optional<Path> Url::filePath() const {
  if (!isFileURL()) return std::nullopt;
  std::string_view rest = std::string_view(text_).substr(scheme().size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  if (rest.starts_with(kLocalHost)) rest.remove_prefix(kLocalHost.size());
  if (!rest.starts_with('/')) return std::nullopt;  // another host: not this machine
  // The query and fragment are cut before decoding, so that an escaped "%3F" stays in the file
  // name as '?'.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::optional<std::string> decoded = percentDecode(rest);
  if (!decoded) return std::nullopt;
  return Path(*decoded);
}

}  // namespace strivora::platform
