/*
 * Reads a JSON text into a tree by recursive descent, and separately searches a text's top level
 * for one member without building a tree. DocumentReader moves a single offset forward through the
 * text; a value records the slice it covered, so a number is only checked against the grammar
 * while reading and converted when appendExactNumber() writes it. ValueSkipper moves an offset of
 * its own and relies on the text being valid, finding where values end by quotes, brackets and
 * separators alone. The two meet in decodedName(), where the search hands an escaped member name
 * to DocumentReader.
 */
#include "platform/base/json_exact.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/json.h"
#include "platform/base/utf8.h"

namespace strivora::platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point that is no surrogate and at most 0x10FFFF, which unicodeEscape() ensures.
// U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A recursive-descent reader of RFC 8259 over UTF-8 text that was checked
// beforehand. Each step returns false at the first thing that does not fit.
class DocumentReader {
 public:
  explicit DocumentReader(std::string_view text) : text_(text) {}

  // White space may stand on either side of the root value; whatever else is left over, as the 1
  // in "[] 1", refuses the whole text.
  std::optional<ExactJsonNode> document() {
    ExactJsonNode root;
    skipSpace();
    if (!value(root, 0)) return std::nullopt;
    skipSpace();
    if (at_ != text_.size()) return std::nullopt;
    return root;
  }

 private:
  bool value(ExactJsonNode& node, std::size_t depth) {
    // The root has depth 0, so the last accepted value has depth 1023. This also bounds the
    // recursion, whatever the text holds.
    if (depth >= kMaxJsonDepth) return false;
    const std::size_t start = at_;
    bool ok = false;
    switch (peek()) {
      case '{':
        ok = object(node, depth + 1);
        break;
      case '[':
        ok = array(node, depth + 1);
        break;
      case '"':
        node.kind = JsonKind::kText;
        ok = string(node.text);
        break;
      case 't':
        node.kind = JsonKind::kBoolean;
        node.boolean = true;
        ok = literal("true");
        break;
      case 'f':
        node.kind = JsonKind::kBoolean;
        ok = literal("false");
        break;
      case 'n':
        node.kind = JsonKind::kNull;
        ok = literal("null");
        break;
      // Everything else has to be a number. A stray character, or the '\0' that peek() gives at
      // the end of the text, fails in number() because no digit is found.
      default:
        node.kind = JsonKind::kNumber;
        ok = number();
        break;
    }
    // The slice runs from the value's first character to its last, without the white space around
    // it, as the callers skip that before and after.
    node.raw = text_.substr(start, at_ - start);
    return ok;
  }

  bool object(ExactJsonNode& node, std::size_t depth) {
    node.kind = JsonKind::kObject;
    ++at_;  // {
    skipSpace();
    if (take('}')) return true;
    do {
      skipSpace();
      // The reference stays valid while the value is read: nested members go into the vectors of
      // member.value, and node.members grows again only in the next round.
      ExactJsonMember& member = node.members.emplace_back();
      // A name is required after a comma too, so {"a":1,} fails here on the closing brace.
      if (peek() != '"' || !string(member.name)) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (!value(member.value, depth)) return false;
      skipSpace();
    } while (take(','));
    return take('}');
  }

  bool array(ExactJsonNode& node, std::size_t depth) {
    node.kind = JsonKind::kList;
    ++at_;  // [
    skipSpace();
    if (take(']')) return true;
    do {
      skipSpace();
      // After a trailing comma, value() meets the ']' and fails in number(), so [1,] is refused.
      if (!value(node.items.emplace_back(), depth)) return false;
      skipSpace();
    } while (take(','));
    return take(']');
  }

  // Expects the offset on the opening quote and appends to `out` without clearing it; the callers
  // pass the empty string of a new node or member.
  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Without the cast, the bytes of a multi-byte character would be negative where char is
      // signed, and would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
      } else if (!escape(out)) {
        return false;
      }
    }
    return false;
  }

  bool escape(std::string& out) {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        return unicodeEscape(out);
      default:
        return false;
    }
  }

  // After "\u": four hexadecimal digits, and for a high surrogate the low
  // one that completes it. A surrogate on its own has no UTF-8 form.
  bool unicodeEscape(std::string& out) {
    std::optional<char32_t> code = hexQuad();
    // A low surrogate may only come second, so one met here has no partner before it.
    if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return false;
    if (*code >= 0xD800 && *code <= 0xDBFF) {
      if (!take('\\') || !take('u')) return false;
      std::optional<char32_t> low = hexQuad();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
    }
    appendUtf8(out, *code);
    return true;
  }

  std::optional<char32_t> hexQuad() {
    // The offset never passes the end, so the subtraction cannot wrap around.
    if (text_.size() - at_ < 4) return std::nullopt;
    char32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigit(text_[at_++]);
      if (digit < 0) return std::nullopt;
      code = code << 4 | static_cast<char32_t>(digit);
    }
    return code;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    take('-');
    // In "01" only the 0 is taken. The 1 stays behind, and the caller refuses it because it is
    // neither a separator nor the end.
    if (take('0')) {
      // no further digit may follow a leading zero
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      // At most one sign is taken: in "1e+-5" the '-' is left for digits(), which fails on it.
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  bool digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    return at_ > start;
  }

  bool literal(std::string_view word) {
    // Near the end of the text substr() gives a shorter piece, which then differs from the word.
    // Letters after the word, as in "nullx", are left for the caller to refuse.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  void skipSpace() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
  }

  std::string_view text_;
  // Never greater than text_.size(): the steps that move it without a check have seen a character
  // there first.
  std::size_t at_ = 0;
};

// Skipping over the values of a text known to be valid JSON, for the member
// search; every step stays within the text whatever it holds.
class ValueSkipper {
 public:
  explicit ValueSkipper(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool atEnd() const { return at_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[at_]; }
  void advance() { ++at_; }
  void skipSpace() {
    while (!atEnd() && isSpace(text_[at_])) ++at_;
  }

  // From an opening quote to just past the closing one: the next quote that
  // an odd number of backslashes does not escape. Quotes are found with
  // memchr, as a long text (a value of megabytes) has few of them.
  void skipString() {
    const std::size_t start = ++at_;
    while (!atEnd()) {
      const void* found = std::memchr(text_.data() + at_, '"', text_.size() - at_);
      if (found == nullptr) break;
      const std::size_t quote =
          static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
      // In "x\"}y" one backslash stands before the second quote, so the string goes on. Before the
      // last quote of "x\\" there are two, which escape each other, so it ends there. The count
      // stops at `start`, the first character of the content.
      std::size_t backslashes = 0;
      while (quote - backslashes > start && text_[quote - backslashes - 1] == '\\') ++backslashes;
      at_ = quote + 1;
      if (backslashes % 2 == 0) return;
    }
    // No closing quote: the rest of the text counts as the string, and the caller then finds
    // itself at the end.
    at_ = text_.size();
  }

  void skipValue() {
    const char first = peek();
    if (first == '"') return skipString();
    if (first == '{' || first == '[') return skipContainer();
    while (!atEnd() && !isSpace(peek()) && peek() != ',' && peek() != '}' && peek() != ']') ++at_;
  }

 private:
  // One counter serves both kinds of bracket, as they pair up in valid JSON. For [1, {"b":"]"}] it
  // goes 1, 2, 1, 0; the bracket inside the string is never counted, because strings are passed
  // over whole.
  void skipContainer() {
    std::size_t open = 0;
    while (!atEnd()) {
      const char c = peek();
      if (c == '"') {
        skipString();
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') ++open;
      // The first character is an opening bracket, so `open` is at least 1 before a closing one is
      // met and cannot wrap below zero.
      if ((c == '}' || c == ']') && --open == 0) return;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The decoded text of a member name, given with its quotes.
std::string decodedName(std::string_view quoted) {
  std::optional<ExactJsonNode> name = DocumentReader(quoted).document();
  return name ? std::move(name->text) : std::string();
}

}  // namespace

std::optional<ExactJsonNode> parseExactJson(std::string_view text) {
  // DocumentReader copies bytes from 0x80 up unchecked, so the encoding has to be checked before
  // it runs.
  if (!isValidUtf8(text)) return std::nullopt;
  return DocumentReader(text).document();
}

bool isJsonInteger(const ExactJsonNode& number) {
  return number.raw.find_first_of(".eE") == std::string_view::npos;
}

void appendExactNumber(std::string& out, const ExactJsonNode& number) {
  const std::string_view raw = number.raw;
  const char* end = raw.data() + raw.size();
  // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
  // characters.
  char buffer[32];
  // The signed type is tried first, then the unsigned one: 18446744073709551615 fits only the
  // second, 18446744073709551616 neither. The unsigned conversion takes no minus sign, so
  // -9223372036854775809 is copied as written as well. An integer "-0" comes out as 0.
  if (isJsonInteger(number)) {
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    std::to_chars_result written{};
    if (std::from_chars(raw.data(), end, integer).ec == std::errc()) {
      written = std::to_chars(buffer, buffer + sizeof buffer, integer);
    } else if (std::from_chars(raw.data(), end, unsignedInteger).ec == std::errc()) {
      written = std::to_chars(buffer, buffer + sizeof buffer, unsignedInteger);
    } else {
      out.append(raw);  // past 64 bits: digit for digit
      return;
    }
    out.append(buffer, written.ptr);
    return;
  }
  // strtod saturates, towards zero as the fast readers do, and to infinity,
  // where the text is kept. The process keeps the "C" locale: '.' it is.
  const double value = std::strtod(std::string(raw).c_str(), nullptr);
  // appendJsonDouble() would turn an infinity into null, so 1e400 keeps its text, while 1e-400 is
  // written as the zero it became.
  if (std::isinf(value)) {
    out.append(raw);
  } else {
    appendJsonDouble(out, value);
  }
}

std::optional<std::string_view> topLevelMemberText(std::string_view json, std::string_view name) {
  ValueSkipper skipper(json);
  skipper.skipSpace();
  if (skipper.peek() != '{') return std::nullopt;
  skipper.advance();
  std::optional<std::string_view> found;
  // Runs to the end of the object even after a match, since a later member of the same name
  // replaces the earlier one.
  while (true) {
    skipper.skipSpace();
    if (skipper.peek() != '"') break;
    const std::size_t nameStart = skipper.at();
    skipper.skipString();
    const std::string_view quoted = json.substr(nameStart, skipper.at() - nameStart);
    skipper.skipSpace();
    if (skipper.peek() != ':') break;
    skipper.advance();
    skipper.skipSpace();
    const std::size_t valueStart = skipper.at();
    skipper.skipValue();
    const std::string_view value = json.substr(valueStart, skipper.at() - valueStart);
    const bool plain = quoted.find('\\') == std::string_view::npos && quoted.size() >= 2;
    if (plain ? quoted.substr(1, quoted.size() - 2) == name : decodedName(quoted) == name) {
      found = value;
    }
    skipper.skipSpace();
    if (skipper.peek() != ',') break;
    skipper.advance();
  }
  return found;
}

}  // namespace strivora::platform
