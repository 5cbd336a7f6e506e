#include "platform/json.h"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace strivora::platform {

namespace {

// The bytes the writer escapes: control characters, the quote, the
// backslash and the forward slash. Everything else, bytes of multi-byte UTF-8
// sequences and DEL among them, is copied as it is.
constexpr std::array<bool, 256> makeEscapeTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = table['/'] = true;
  return table;
}
constexpr std::array<bool, 256> kNeedsEscape = makeEscapeTable();

void appendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '/':
      out += "\\/";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
      out.append(escape, sizeof escape);
  }
}

template <typename Number>
void appendNumber(std::string& out, Number number) {
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  (void)error;  // 32 characters hold any int64 and any shortest double
  out.append(digits, end);
}

void appendDouble(std::string& out, double number) {
  // JSON has no text for infinities and NaN.
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  appendNumber(out, number);
}

void appendArray(std::string& out, const Array& array) {
  out.push_back('[');
  bool first = true;
  for (const Value& element : array) {
    if (!first) out.push_back(',');
    first = false;
    appendJson(out, element);
  }
  out.push_back(']');
}

void appendObject(std::string& out, const Object& object) {
  out.push_back('{');
  bool first = true;
  for (const auto& [name, value] : object) {
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, name);
    out.push_back(':');
    appendJson(out, value);
  }
  out.push_back('}');
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kNeedsEscape[c]) continue;
    out.append(text.data() + runStart, i - runStart);
    appendEscape(out, c);
    runStart = i + 1;
  }
  out.append(text.data() + runStart, text.size() - runStart);
  out.push_back('"');
}

void appendJson(std::string& out, const Value& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          appendNumber(out, v);
        } else if constexpr (std::is_same_v<T, double>) {
          appendDouble(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendJsonString(out, v);
        } else if constexpr (std::is_same_v<T, Array>) {
          appendArray(out, v);
        } else {
          appendObject(out, v);
        }
      },
      value.storage());
}

std::string toJson(const Value& value) {
  std::string out;
  appendJson(out, value);
  return out;
}

std::string JsonParseError::description() const {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription +
         "\" UserInfo={NSDebugDescription=" + debugDescription + "}";
}

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

Value convert(element node);

// Up to this many members, set()'s search is cheaper than hashing the names.
constexpr std::size_t kLinearMemberLimit = 16;

// A repeated member name keeps its first place and takes the last value, as
// Object::set does.
Object convertObject(simdjson::dom::object node) {
  Object object;
  if (node.size() <= kLinearMemberLimit) {
    for (const auto field : node) object.set(std::string(field.key), convert(field.value));
    return object;
  }
  std::vector<Member> members;
  std::unordered_map<std::string_view, std::size_t> places;
  members.reserve(node.size());
  places.reserve(node.size());
  for (const auto field : node) {
    const auto [place, added] = places.try_emplace(field.key, members.size());
    if (added) {
      members.emplace_back(std::string(field.key), convert(field.value));
    } else {
      members[place->second].second = convert(field.value);
    }
  }
  object.reserve(members.size());
  for (Member& member : members)
    object.appendUnique(std::move(member.first), std::move(member.second));
  return object;
}

Array convertArray(simdjson::dom::array node) {
  Array array;
  array.reserve(node.size());
  for (const element child : node) array.push_back(convert(child));
  return array;
}

// The tree's depth is bounded by the parser's maximum depth, so recursion is.
Value convert(element node) {
  switch (node.type()) {
    case element_type::ARRAY:
      return convertArray(node.get_array().value_unsafe());
    case element_type::OBJECT:
      return convertObject(node.get_object().value_unsafe());
    case element_type::INT64:
      return Value(node.get_int64().value_unsafe());
    case element_type::UINT64:  // only integers past int64's range come as uint64
      return Value(static_cast<double>(node.get_uint64().value_unsafe()));
    case element_type::DOUBLE:
      return Value(node.get_double().value_unsafe());
    case element_type::STRING:
      return Value(node.get_string().value_unsafe());
    case element_type::BOOL:
      return Value(node.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
      break;
  }
  return Value();
}

// The largest text whose buffers the thread's parser keeps.
constexpr std::size_t kKeptParserCapacity = 1 << 20;

ParsedJson parseWith(simdjson::dom::parser& parser, std::string_view text) {
  ParsedJson parsed;
  // Asking the parser to copy the text gives simdjson the padding it reads
  // past the end, so `text` itself is never read beyond its size.
  const auto root = parser.parse(text.data(), text.size(), /*realloc_if_needed=*/true);
  if (root.error() != simdjson::SUCCESS) {
    parsed.error.debugDescription = simdjson::error_message(root.error());
    return parsed;
  }
  parsed.value = convert(root.value_unsafe());
  parsed.ok = true;
  return parsed;
}

}  // namespace

ParsedJson parseJson(std::string_view text) {
  // One parser per thread keeps its buffers between calls; a large text gets
  // a parser of its own, so that no thread holds on to its buffers after.
  if (text.size() > kKeptParserCapacity) {
    simdjson::dom::parser parser;
    return parseWith(parser, text);
  }
  thread_local simdjson::dom::parser parser;
  return parseWith(parser, text);
}

}  // namespace strivora::platform
