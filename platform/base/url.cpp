#include "platform/base/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace strivora::platform {
namespace {

constexpr std::string_view kLocalHost = "localhost";

bool isSchemeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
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
    // Two hex digits and nothing else: from_chars takes no sign for an
    // unsigned type, nor a "0x".
    unsigned char byte = 0;
    const char* const digits = text.data() + i + 1;
    if (i + 2 >= text.size() || std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(byte));
    i += 2;
  }
  return out;
}

constexpr std::string_view kRedacted = "…";

// Whether a parameter of this name carries a secret: an exact name, or a name
// holding one of the words that secrets are named by (refresh_token,
// client_secret, api_key, oauth_verifier, ...).
bool namesASecret(std::string_view name) {
  std::string lower = percentDecode(name).value_or(std::string(name));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view exact : {"code", "sig", "signature", "session", "sid", "otp", "pin"}) {
    if (lower == exact) return true;
  }
  for (std::string_view word :
       {"token", "secret", "password", "passwd", "pwd", "key", "auth", "credential", "verifier"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

// Appends the parameters of a query or fragment, `&` or `;` apart, with the
// values of the secret ones redacted.
void appendRedactedParameters(std::string_view parameters, std::string& out) {
  while (true) {
    const std::size_t end = std::min(parameters.find_first_of("&;"), parameters.size());
    const std::string_view parameter = parameters.substr(0, end);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && namesASecret(parameter.substr(0, equals))) {
      out.append(parameter.substr(0, equals + 1)).append(kRedacted);
    } else {
      out.append(parameter);
    }
    if (end == parameters.size()) return;
    out.push_back(parameters[end]);
    parameters.remove_prefix(end + 1);
  }
}

}  // namespace

std::string Url::redactedString() const {
  const std::string_view text = text_;
  const std::size_t queryAt = text.find_first_of("?#");
  std::string out;
  out.reserve(text.size());
  // scheme://user:password@host: the password goes.
  std::string_view start = text.substr(0, queryAt);
  const std::size_t authority = start.find("//");
  const std::size_t at = start.find('@', authority);
  const std::size_t colon = start.find(':', authority);
  if (authority != std::string_view::npos && at != std::string_view::npos && colon < at &&
      start.find('/', authority + 2) > at) {
    out.append(start.substr(0, colon + 1)).append(kRedacted);
    start.remove_prefix(at);
  }
  out.append(start);
  if (queryAt == std::string_view::npos) return out;
  const std::size_t fragmentAt = text.find('#', queryAt);
  if (text[queryAt] == '?') {
    out.push_back('?');
    appendRedactedParameters(text.substr(queryAt + 1, fragmentAt - queryAt - 1), out);
  }
  if (fragmentAt != std::string_view::npos) {
    out.push_back('#');
    appendRedactedParameters(text.substr(fragmentAt + 1), out);
  }
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

Url Url::fileURLWithPath(const Path& path) {
  // Letters, digits and these stand for themselves in the path of a URL.
  static constexpr std::string_view kPunctuation = "-._~!$&'()*+,;=:@/";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "file://";
  for (const char c : std::filesystem::absolute(path).lexically_normal().string()) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || kPunctuation.find(c) != std::string_view::npos) {
      text.push_back(c);
    } else {
      text += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return Url(std::move(text));
}

std::string_view Url::scheme() const {
  const std::size_t colon = text_.find(':');
  const std::string_view name = std::string_view(text_).substr(0, colon);
  if (colon == std::string::npos || name.empty() ||
      std::isalpha(static_cast<unsigned char>(name[0])) == 0 ||
      !std::ranges::all_of(name, isSchemeCharacter)) {
    return {};
  }
  return name;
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
