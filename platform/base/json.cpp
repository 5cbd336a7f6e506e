#include "platform/base/json.h"

#include <execinfo.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace strivora::platform {

namespace {

// The bytes escaped inside a JSON string, for one byte or for a vector of
// them at once (one mark a byte); everything else, DEL and the bytes of
// multi-byte UTF-8 sequences among them, is copied as it is.
template <typename Bytes>
constexpr auto escapedMarks(Bytes c) {
  return (c < 0x20) | (c == '"') | (c == '\\') | (c == '/');
}

// What each escaped byte is written as (length 0 for a byte copied).
struct ByteForm {
  char bytes[6] = {};
  std::uint8_t length = 0;
};

constexpr std::array<ByteForm, 256> makeByteForms() {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<ByteForm, 256> forms{};
  for (int c = 0; c < 256; ++c) {
    if (escapedMarks(static_cast<unsigned char>(c))) {
      forms[c] = ByteForm{{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]}, 6};
    }
  }
  // The bytes with a one-letter escape, each followed by its letter.
  constexpr std::string_view kLetters = "\"\"\\\\//\bb\ff\nn\rr\tt";
  for (std::size_t i = 0; i < kLetters.size(); i += 2) {
    forms[static_cast<unsigned char>(kLetters[i])] = ByteForm{{'\\', kLetters[i + 1]}, 2};
  }
  return forms;
}
constexpr std::array<ByteForm, 256> kByteForms = makeByteForms();

// Whether any of the kBlock bytes at `bytes` is marked by `marks`: one
// test a block, in the processor's wide registers.
constexpr std::size_t kBlock = 16;
using ByteBlock = unsigned char __attribute__((vector_size(kBlock)));
template <typename Marks>
bool blockHas(const char* bytes, Marks marks) {
  ByteBlock block;
  std::memcpy(&block, bytes, kBlock);
  const auto marked = marks(block);
  std::uint64_t halves[2];
  std::memcpy(halves, &marked, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Writes `text` escaped at `out`, which has room for six bytes a byte of it;
// answers the end of what it wrote.
char* writeEscaped(char* out, std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end) {
    const bool whole = end - at >= static_cast<std::ptrdiff_t>(kBlock);
    if (whole && !blockHas(at, [](ByteBlock b) { return escapedMarks(b); })) {
      std::memcpy(out, at, kBlock);
      out += kBlock;
      at += kBlock;
      continue;
    }
    for (const char* stop = whole ? at + kBlock : end; at != stop; ++at) {
      const ByteForm& form = kByteForms[static_cast<unsigned char>(*at)];
      if (form.length == 0) {
        *out++ = *at;
      } else {
        std::memcpy(out, form.bytes, sizeof form.bytes);
        out += form.length;
      }
    }
  }
  return out;
}

// Text is escaped this many bytes at a time into a buffer on the stack, so
// that a string costs a few appends to the output however many escapes it
// has, and never a buffer of six times its size.
constexpr std::size_t kEscapeChunk = 512;

// `format` (none, or std::chars_format::scientific) as std::to_chars takes it.
template <typename Number, typename... Format>
void appendNumber(std::string& out, Number number, Format... format) {
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number, format...);
  (void)error;  // 32 characters hold any int64 and any shortest double
  out.append(digits, end);
}

// From here on the shortest form of a double can be all digits, which
// readers take for an integer, one past int64's range.
constexpr double kLargestPlainDouble = 0x1p63;

// `size` items, each written by `appendItem(i)`, comma apart between the two
// `brackets`; `drain`, when given, gets `out` after each item.
template <typename AppendItem>
void appendItems(std::string& out, std::string_view brackets, std::size_t size,
                 const JsonDrainAt* drain, const AppendItem& appendItem) {
  out.push_back(brackets[0]);
  for (std::size_t i = 0; i < size; ++i) {
    if (i != 0) out.push_back(',');
    appendItem(i);
    if (drain && out.size() >= drain->mark) drain->drain(out);
  }
  out.push_back(brackets[1]);
}

}  // namespace

void appendJson(std::string& out, const Value& value, const JsonDrainAt* drain) {
  std::visit(
      [&out, drain](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          appendNumber(out, v);
        } else if constexpr (std::is_same_v<T, double>) {
          appendJsonDouble(out, v);
        } else if constexpr (std::is_same_v<T, NumberText>) {
          out += *v.text;
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendJsonString(out, v, drain);
        } else if constexpr (std::is_same_v<T, Array>) {
          appendItems(out, "[]", v.size(), drain,
                      [&](std::size_t i) { appendJson(out, v[i], drain); });
        } else if constexpr (std::is_same_v<T, std::shared_ptr<const GeneratedList>>) {
          const ListSource& source = v->source();
          appendItems(out, "[]", source.size(), drain,
                      [&](std::size_t i) { source.appendElementJson(out, i, drain); });
        } else {
          // A map is drained within its members' values, not between them.
          appendItems(out, "{}", v.size(), nullptr, [&](std::size_t i) {
            const auto& [name, member] = v.begin()[i];
            appendJsonString(out, name);
            out.push_back(':');
            appendJson(out, member, drain);
          });
        }
      },
      value.storage());
}

void appendJsonDouble(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
  } else if (std::fabs(number) < kLargestPlainDouble) {
    appendNumber(out, number);
  } else {
    appendNumber(out, number, std::chars_format::scientific);
  }
}

void appendJsonString(std::string& out, std::string_view text, const JsonDrainAt* drain) {
  char buffer[jsonStringRoom(kEscapeChunk)];
  char* end = buffer;
  *end++ = '"';
  while (text.size() > kEscapeChunk) {
    end = writeEscaped(end, text.substr(0, kEscapeChunk));
    out.append(buffer, end);
    end = buffer;
    text.remove_prefix(kEscapeChunk);
    if (drain && out.size() >= drain->mark) drain->drain(out);
  }
  end = writeEscaped(end, text);
  *end++ = '"';
  out.append(buffer, end);
}

char* writeJsonString(char* out, std::string_view text) {
  *out++ = '"';
  out = writeEscaped(out, text);
  *out++ = '"';
  return out;
}

std::string toJson(const Value& value) {
  std::string out;
  appendJson(out, value);
  return out;
}

namespace {

// The value of four hexadecimal digits, or -1 (from_chars takes no sign for
// an unsigned type, nor a "0x").
int hexValue(std::string_view digits) {
  std::uint16_t value = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
  return error == std::errc() && stop == end ? value : -1;
}

// Writes `code` as UTF-8 at `out` (at most four bytes, which the six of its
// escape leave room for) and answers the end of what it wrote.
char* writeCodePoint(char* out, std::uint32_t code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
    return out;
  }
  const int size = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  *out++ = static_cast<char>(kLead[size] | (code >> (6 * (size - 1))));
  for (int i = size - 2; i >= 0; --i) *out++ = static_cast<char>(0x80 | ((code >> (6 * i)) & 0x3F));
  return out;
}

// What each one-letter escape stands for (0 for a letter that is none),
// read off the writer's table.
constexpr std::array<char, 256> makeShortEscapes() {
  std::array<char, 256> escapes{};
  for (int c = 0; c < 256; ++c) {
    const ByteForm& form = kByteForms[c];
    if (form.length == 2) escapes[static_cast<unsigned char>(form.bytes[1])] = static_cast<char>(c);
  }
  return escapes;
}
constexpr std::array<char, 256> kShortEscapes = makeShortEscapes();

// appendUnescapedJsonString() at `written`, which has room for content.size()
// bytes; answers the end of what it wrote, or null.
char* writeUnescapedJsonString(char* written, std::string_view content) {
  const char* at = content.data();
  const char* const end = at + content.size();
  while (at != end) {
    if (end - at >= static_cast<std::ptrdiff_t>(kBlock) &&
        !blockHas(at, [](ByteBlock b) { return b == '\\'; })) {
      std::memcpy(written, at, kBlock);
      written += kBlock;
      at += kBlock;
      continue;
    }
    if (*at != '\\') {
      *written++ = *at++;
      continue;
    }
    if (end - at < 2) return nullptr;
    if (at[1] != 'u') {
      const char c = kShortEscapes[static_cast<unsigned char>(at[1])];
      if (c == 0) return nullptr;
      *written++ = c;
      at += 2;
      continue;
    }
    // \uXXXX, and for a high surrogate the low one that must follow it.
    const int first = end - at >= 6 ? hexValue(std::string_view(at + 2, 4)) : -1;
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return nullptr;
    at += 6;
    std::uint32_t code = static_cast<std::uint32_t>(first);
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (end - at < 6 || at[0] != '\\' || at[1] != 'u') return nullptr;
      const int second = hexValue(std::string_view(at + 2, 4));
      if (second < 0xDC00 || second > 0xDFFF) return nullptr;
      code = 0x10000 + ((code - 0xD800) << 10) + static_cast<std::uint32_t>(second - 0xDC00);
      at += 6;
    }
    written = writeCodePoint(written, code);
  }
  return written;
}

// Whether `content`, the content of a JSON string in a text the parser has
// checked to be UTF-8, is exactly what writeEscaped() writes for the text it
// stands for: no bare byte the writer escapes, and every escape the writer's.
bool isWrittenForm(std::string_view content) {
  const char* at = content.data();
  const char* const end = at + content.size();
  while (at != end) {
    const bool whole = end - at >= static_cast<std::ptrdiff_t>(kBlock);
    if (whole && !blockHas(at, [](ByteBlock b) { return escapedMarks(b); })) {
      at += kBlock;
      continue;
    }
    // A block with marks (or the last bytes) byte by byte; an escape may
    // run past the block.
    for (const char* stop = whole ? at + kBlock : end; at < stop;) {
      if (*at != '\\') {
        if (escapedMarks(static_cast<unsigned char>(*at))) return false;
        ++at;
        continue;
      }
      // An escape must be the written form of the byte it stands for:
      // every one-letter escape is, \u only for the bytes written so.
      if (end - at < 2) return false;
      if (at[1] != 'u') {
        if (kShortEscapes[static_cast<unsigned char>(at[1])] == 0) return false;
        at += 2;
        continue;
      }
      const int byte = end - at >= 6 ? hexValue(std::string_view(at + 2, 4)) : -1;
      if (byte < 0 || byte > 0xFF) return false;
      const ByteForm& form = kByteForms[byte];
      if (form.length != 6 || std::memcmp(at, form.bytes, 6) != 0) return false;
      at += 6;
    }
  }
  return true;
}

namespace ondemand = simdjson::ondemand;
using ondemand::json_type;

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

// The deepest level at which a value is read, the top one counting as one:
// 1024 empty lists nested in each other, or 1023 around a number (the
// parser's own limit, whose error names it).
constexpr std::size_t kMaxDepth = 1024;
// Past this many members, a name is looked for by hashing, not comparing.
constexpr std::size_t kLinearMemberLimit = 16;
// Lists down to this level are counted before they are read.
constexpr std::size_t kCountedDepth = 3;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A token without the white space the parser leaves after it.
std::string_view trimmed(std::string_view token) {
  while (!token.empty() && isSpace(token.back())) token.remove_suffix(1);
  return token;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `token` is a JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token) {
  std::size_t at = 0;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < token.size() && isDigit(token[at])) ++at;
    return at > from;
  };
  if (at < token.size() && token[at] == '-') ++at;
  if (at < token.size() && token[at] == '0') {
    ++at;
  } else if (!digits()) {
    return false;
  }
  if (at < token.size() && token[at] == '.') {
    ++at;
    if (!digits()) return false;
  }
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (!digits()) return false;
  }
  return at == token.size();
}

// A number's value: an integer within int64's range as one, any other number
// as the nearest double, and one that neither holds as its text.
Value numberOf(std::string_view token) {
  const char* const end = token.data() + token.size();
  std::int64_t integer = 0;
  const auto [stop, error] = std::from_chars(token.data(), end, integer);
  if (error == std::errc() && stop == end) return Value(integer);
  double number = 0;
  const auto [last, failed] = std::from_chars(token.data(), end, number);
  if (failed != std::errc() || last != end) {
    // Past the double's range: strtod saturates, to zero or to infinity;
    // the process keeps the "C" locale, so the decimal point is '.'.
    number = std::strtod(std::string(token).c_str(), nullptr);
  }
  const bool integral = token.find_first_of(".eE") == std::string_view::npos;
  if (integral || std::isinf(number))
    return Value(NumberText{std::make_shared<const std::string>(token), number});
  return Value(number);
}

std::string_view tokenOf(ondemand::value& node) { return node.raw_json_token(); }
std::string_view tokenOf(ondemand::document& node) {
  std::string_view token;
  if (node.raw_json_token().get(token)) return {};
  return token;
}

// The members of an object in the order of the text, each name once: a
// repeated name keeps its first place and takes the last value. This is
// the one place that rule is applied to JSON read in.
class MemberList {
 public:
  // `name` stays valid until take() (the parser's names do, for as long as
  // the text is read). False when the name was there already.
  bool add(std::string_view name, Value value) {
    if (Value* known = find(name)) {
      *known = std::move(value);
      return false;
    }
    if (!places_.empty() || members_.size() == kLinearMemberLimit) {
      if (places_.empty()) {
        for (std::size_t i = 0; i < names_.size(); ++i) places_.emplace(names_[i], i);
      }
      places_.emplace(name, members_.size());
    }
    names_.push_back(name);
    members_.emplace_back(std::string(name), std::move(value));
    return true;
  }

  Object take() { return Object::ofUniqueMembers(std::move(members_)); }

 private:
  Value* find(std::string_view name) {
    if (places_.empty()) {
      const auto known = std::ranges::find(names_, name);
      return known == names_.end() ? nullptr : &members_[known - names_.begin()].second;
    }
    const auto place = places_.find(name);
    return place == places_.end() ? nullptr : &members_[place->second].second;
  }

  std::vector<Member> members_;
  std::vector<std::string_view> names_;                       // the parser's views of the names
  std::unordered_map<std::string_view, std::size_t> places_;  // past kLinearMemberLimit
};

// Reads one text into a value; every method answers false where the text is
// not valid JSON (the caller then asks the tree parser for its error).
class Reader {
 public:
  explicit Reader(const JsonReadOptions& options) : options_(options) {}

  // `end`: where the text ends.
  bool document(ondemand::document& document, const char* end, Value& out) {
    json_type type;
    if (document.type().get(type)) return false;
    if (type == json_type::object) {
      ondemand::object object;
      if (document.get_object().get(object) || !members(object, 1, out, &document)) return false;
    } else if (type == json_type::array) {
      ondemand::array array;
      if (document.get_array().get(array) || !elements(array, 1, out)) return false;
    } else {
      // A scalar's token runs to the next token: nothing may follow it.
      const std::string_view token = tokenOf(document);
      return token.data() + token.size() == end && scalar(document, type, out);
    }
    // Nothing may follow the value.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }

  const std::optional<std::string>& repeatedName() const { return repeatedName_; }

 private:
  bool value(ondemand::value node, std::size_t depth, Value& out) {
    if (depth > kMaxDepth) return false;
    json_type type;
    if (node.type().get(type)) return false;
    if (type == json_type::object) {
      ondemand::object object;
      return !node.get_object().get(object) && members(object, depth, out, nullptr);
    }
    if (type == json_type::array) {
      ondemand::array array;
      return !node.get_array().get(array) && elements(array, depth, out);
    }
    return scalar(node, type, out);
  }

  // `top`: the document whose top-level object this is.
  bool members(ondemand::object object, std::size_t depth, Value& out, ondemand::document* top) {
    MemberList list;
    if (top && options_.members && options_.memberCount) {
      std::size_t count = 0;
      if (object.count_fields().get(count)) return false;
      (*options_.memberCount)(count);
    }
    for (auto field : object) {
      std::string_view name;
      ondemand::value child;
      ondemand::raw_json_string writtenName;
      if (field.key().get(writtenName) || field.value().get(child)) return false;
      const std::string_view token = child.raw_json_token();
      Value converted;
      const std::string_view written =
          top && options_.members ? writtenMember(writtenName.raw(), token) : std::string_view();
      // A name without escapes in a written member is its own text there,
      // which outlives the parser; any other is unescaped.
      const std::string_view writtenKey =
          written.empty()
              ? std::string_view()
              : std::string_view(writtenName.raw(), token.data() - 2 - writtenName.raw());
      if (!written.empty() && writtenKey.find('\\') == std::string_view::npos) {
        name = writtenKey;
      } else if (field.unescaped_key().get(name)) {
        return false;
      }
      if (!written.empty() && token.front() == '"') {
        // A string in written form is only checked and stepped past.
        ondemand::raw_json_string raw;
        if (child.get_raw_json_string().get(raw)) return false;
      } else if (!value(child, depth + 1, converted)) {
        return false;
      }
      if (top && options_.memberText && name == options_.memberName) {
        // A scalar is its token; a list or an object runs to where the
        // parser stands once past it.
        const char* end = token.data() + token.size();
        if ((converted.isArray() || converted.isObject()) && top->current_location().get(end)) {
          return false;
        }
        *options_.memberText = trimmed(std::string_view(token.data(), end - token.data()));
      }
      if (top && options_.members) {
        (*options_.members)(name, written, std::move(converted));
        continue;
      }
      // A refused name is noted, and the text read on: what it refuses is
      // a valid text (a broken one gets the parser's error), whose other
      // members the caller may still want (memberText).
      if (!list.add(name, std::move(converted)) && top && options_.refuseRepeatedNames &&
          !repeatedName_) {
        repeatedName_ = std::string(name);
      }
    }
    out = Value(list.take());
    return true;
  }

  bool elements(ondemand::array array, std::size_t depth, Value& out) {
    Array list;
    // A list near the top (a request's list of keys or entries) is counted
    // first, to be allocated once: growing it would touch three times the
    // memory. Counting walks every level below once more, so deeper lists
    // are not counted.
    if (depth <= kCountedDepth) {
      std::size_t count = 0;
      if (array.count_elements().get(count)) return false;
      list.reserve(count);
    }
    for (auto element : array) {
      ondemand::value child;
      if (element.get(child)) return false;
      if (!value(child, depth + 1, list.emplace_back())) return false;
    }
    out = Value(std::move(list));
    return true;
  }

  // The member whose name starts at `name` (past its quote) and whose value
  // has `token`, as it lies in the text, when the name and a string or null
  // value are in the writer's form with nothing between them; else empty.
  static std::string_view writtenMember(const char* name, std::string_view token) {
    const char* const start = token.data();
    // Right before the value, the name's closing quote and the colon.
    if (start - name < 2 || start[-1] != ':' || start[-2] != '"') return {};
    if (!isWrittenForm(std::string_view(name, static_cast<std::size_t>(start - 2 - name)))) {
      return {};
    }
    token = trimmed(token);
    const bool written = token == "null" || (token.size() >= 2 && token.front() == '"' &&
                                             isWrittenForm(token.substr(1, token.size() - 2)));
    if (!written) return {};
    return std::string_view(name - 1,
                            static_cast<std::size_t>(token.data() + token.size() - name + 1));
  }

  // Every scalar is taken through its getter, which checks it and moves the
  // parser past it.
  template <typename Node>
  static bool scalar(Node& node, json_type type, Value& out) {
    switch (type) {
      case json_type::string:
        return string(node, out);
      case json_type::number: {
        // The digits are read from the text itself, so that a number the
        // parser holds in neither form is kept as written.
        const std::string_view token = trimmed(tokenOf(node));
        if (!isJsonNumber(token)) return false;
        out = numberOf(token);
        return true;
      }
      case json_type::boolean: {
        bool flag;
        if (node.get_bool().get(flag)) return false;
        out = Value(flag);
        return true;
      }
      case json_type::null: {
        bool isNull;
        if (node.is_null().get(isNull) || !isNull) return false;
        out = Value();
        return true;
      }
      default:  // an object or a list
        return false;
    }
  }

  // Unescaped straight from the text, once, into the string the value
  // keeps (the parser has checked the text to be UTF-8 and to hold no
  // control characters inside strings).
  template <typename Node>
  static bool string(Node& node, Value& out) {
    const std::string_view token = trimmed(tokenOf(node));
    ondemand::raw_json_string raw;
    if (node.get_raw_json_string().get(raw) || token.size() < 2) return false;
    std::string text;
    if (!appendUnescapedJsonString(text, token.substr(1, token.size() - 2))) return false;
    out = Value(std::move(text));
    return true;
  }

  const JsonReadOptions& options_;
  std::optional<std::string> repeatedName_;
};

// The error of a text the reader refused, as the tree parser names it.
// `text` is padded as read() takes it.
JsonParseError parserError(std::string_view text, simdjson::error_code reading) {
  simdjson::dom::parser parser;
  // An empty view may leave its data null.
  const char* bytes = text.empty() ? "" : text.data();
  const simdjson::error_code error =
      parser.parse(bytes, text.size(), /*realloc_if_needed=*/false).error();
  return {.debugDescription =
              simdjson::error_message(error != simdjson::SUCCESS ? error : reading)};
}

// `text` is readable for kJsonPadding bytes past its end; `original` is
// the text the caller gave (`text` may be a padded copy of it), which
// member texts are answered in.
ParsedJson read(std::string_view text, std::string_view original, const JsonReadOptions& options) {
  JsonReadOptions reading = options;
  std::optional<std::string_view> memberText;
  if (options.memberText) {
    options.memberText->reset();
    reading.memberText = &memberText;
  }
  // Room for the levels the reader takes and the one past them at which it
  // stops, so that the parser never goes deeper than it counts.
  ondemand::parser parser;
  simdjson::error_code error = parser.allocate(text.size(), kMaxDepth + 2);
  ondemand::document document;
  Reader reader(reading);
  Value out;
  if (!error)
    error = parser
                .iterate(simdjson::padded_string_view(text.data(), text.size(),
                                                      text.size() + kJsonPadding))
                .get(document);
  if (error == simdjson::SUCCESS && reader.document(document, text.data() + text.size(), out)) {
    if (memberText) {
      *options.memberText = original.substr(memberText->data() - text.data(), memberText->size());
    }
    if (!reader.repeatedName()) return out;
    return JsonParseError{
        .debugDescription =
            "the member name " + toJson(Value(*reader.repeatedName())) + " comes more than once",
        .repeatedName = reader.repeatedName()};
  }
  return parserError(text, error != simdjson::SUCCESS ? error : simdjson::TAPE_ERROR);
}

}  // namespace

bool appendUnescapedJsonString(std::string& out, std::string_view content) {
  // Written in place: the text takes no more bytes than its escaped form.
  const std::size_t start = out.size();
  out.resize(start + content.size());
  char* const end = writeUnescapedJsonString(out.data() + start, content);
  out.resize(end ? end - out.data() : start);
  return end != nullptr;
}

std::string JsonParseError::description() const {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription +
         "\" UserInfo={NSDebugDescription=" + debugDescription + "}";
}

Object errorObjectFromParseError(const JsonParseError& error) {
  std::string code = "E";
  for (char c : error.domain) code.push_back(static_cast<char>(std::toupper(c)));
  code += std::to_string(error.code);
  Value userInfo;
  if (!error.debugDescription.empty()) {
    userInfo = Object{{"NSDebugDescription", error.debugDescription}};
  }
  void* frames[32];
  const int count = backtrace(frames, 32);
  const std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count),
                                                             &std::free);
  return Object{
      {"code", std::move(code)},
      {"message", error.localizedDescription},
      {"domain", error.domain},
      {"userInfo", std::move(userInfo)},
      {"nativeStackIOS", symbols ? Array(symbols.get(), symbols.get() + count) : Array()}};
}

ParsedJson parseJson(std::string_view text, const JsonReadOptions& options) {
  const simdjson::padded_string copy(text);
  return read(std::string_view(copy.data(), copy.size()), text, options);
}

ParsedJson parseJsonInPlace(std::string_view text, const JsonReadOptions& options) {
  // An empty view may have no memory at all to read.
  if (text.empty()) return parseJson(text, options);
  return read(text, text, options);
}

}  // namespace strivora::platform
