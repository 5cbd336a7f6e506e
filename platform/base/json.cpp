#include "platform/base/json.h"

#include <simdjson.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/base/byte_marks.h"
#include "platform/base/json_exact.h"
#include "platform/base/json_on_demand.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strivora::platform {

namespace {

// What each byte is written as: itself, or, for control characters, the
// quote, the backslash and the forward slash, its escape. Everything else,
// bytes of multi-byte UTF-8 sequences and DEL among them, is copied as it is.
// Each form fits in eight bytes, so one fixed-size copy writes any of them.
struct ByteForm {
  char bytes[7] = {};
  std::uint8_t length = 1;
};

constexpr std::array<ByteForm, 256> makeByteForms() {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<ByteForm, 256> forms{};
  for (int c = 0; c < 256; ++c) forms[c].bytes[0] = static_cast<char>(c);
  for (int c = 0; c < 0x20; ++c) {
    forms[c] = ByteForm{{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]}, 6};
  }
  const auto shortEscape = [&forms](unsigned char c, char letter) {
    forms[c] = ByteForm{{'\\', letter}, 2};
  };
  shortEscape('"', '"');
  shortEscape('\\', '\\');
  shortEscape('/', '/');
  shortEscape('\b', 'b');
  shortEscape('\f', 'f');
  shortEscape('\n', 'n');
  shortEscape('\r', 'r');
  shortEscape('\t', 't');
  return forms;
}
constexpr std::array<ByteForm, 256> kByteForms = makeByteForms();

// Writes `c` in its form at `out`, which has room for eight bytes, and
// answers the end of what it wrote.
char* writeByte(char* out, char c) {
  const ByteForm& form = kByteForms[static_cast<unsigned char>(c)];
  std::memcpy(out, form.bytes, sizeof form.bytes);
  return out + form.length;
}

// The longest escape of one byte (\u00xx), and how far past the end of what
// they write the writers below may store (a whole ByteForm or word).
constexpr std::size_t kLongestEscape = 6;
constexpr std::size_t kWriteSlack = 8;

// Marks exactly the bytes of `word` that the writer escapes (control
// characters, the quote, the backslash and the forward slash) through bit 7
// of each byte. Each byte is tested with its top bit cleared first, so no
// carry crosses into the next byte and every mark is exact, not only the
// lowest as with escapeMarks().
constexpr std::uint64_t exactEscapeMarks(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = ~kByteHighBits;
  const auto zeroBytes = [](std::uint64_t bytes) {
    return ~(((bytes & kLow7) + kLow7) | bytes) & kByteHighBits;
  };
  const std::uint64_t control = ~(((word & kLow7) + kByteOnes * (0x80 - 0x20)) | word);
  return (control & kByteHighBits) | zeroBytes(word ^ (kByteOnes * '"')) |
         zeroBytes(word ^ (kByteOnes * '\\')) | zeroBytes(word ^ (kByteOnes * '/'));
}

#if defined(__SSE2__)
// One bit for each byte of `block` that the writer escapes, as
// exactEscapeMarks() marks them.
unsigned blockEscapeMarks(__m128i block) {
  const __m128i lastControl = _mm_set1_epi8(0x1f);
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl);
  const __m128i quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
  const __m128i slash = _mm_cmpeq_epi8(block, _mm_set1_epi8('/'));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(control, quote), _mm_or_si128(backslash, slash))));
}

// Sixteen bytes at a time, as writeEscaped() goes a word at a time, while
// the text holds a block and the one after it: copying the rest of a block
// after an escape reads sixteen bytes, into the next block. Answers the end
// of what it wrote; `next` moves past what it read.
char* writeEscapedBlocks(char* out, const char*& next, const char* end) {
  constexpr std::ptrdiff_t kBlock = 16;
  while (end - next >= 2 * kBlock) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    unsigned marks = blockEscapeMarks(block);
    if (marks == 0) {
      out += kBlock;
      next += kBlock;
      continue;
    }
    int done = 0;  // bytes of the block written so far
    do {
      const int at = std::countr_zero(marks);
      out = writeByte(out + (at - done), next[at]);
      done = at + 1;
      marks &= marks - 1;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + done)));
    } while (marks != 0);
    out += kBlock - done;
    next += kBlock;
  }
  return out;
}
#endif

// Writes `text` escaped at `out`, which has room for kLongestEscape bytes for
// each byte of `text` and kWriteSlack more; answers the end of what it
// wrote. Words (or blocks of sixteen bytes, where the processor has them)
// are copied whole; in a word with bytes to escape, each of them is written
// in its form and the rest of the word copied again after it, so that a
// text with many escapes (JSON kept as a string) is still read a word at a
// time.
char* writeEscaped(char* out, std::string_view text) {
  const char* next = text.data();
  const char* const end = next + text.size();
#if defined(__SSE2__)
  out = writeEscapedBlocks(out, next, end);
#endif
  while (end - next >= static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) {
    std::uint64_t word;
    std::memcpy(&word, next, sizeof word);
    std::memcpy(out, &word, sizeof word);
    std::uint64_t marks = exactEscapeMarks(word);
    if (marks == 0) {
      out += sizeof word;
      next += sizeof word;
      continue;
    }
    int done = 0;  // bytes of the word written so far
    do {
      const int at = std::countr_zero(marks) / 8;  // the first byte is the lowest
      out = writeByte(out + (at - done), next[at]);
      done = at + 1;
      marks &= marks - 1;
      // What follows the escape, moved down (two shifts: done may be 8).
      const std::uint64_t rest = (word >> (8 * done - 1)) >> 1;
      std::memcpy(out, &rest, sizeof rest);
    } while (marks != 0);
    out += static_cast<int>(sizeof word) - done;
    next += sizeof word;
  }
  while (next != end) out = writeByte(out, *next++);
  return out;
}

// Text is escaped this many bytes at a time into a buffer on the stack, so
// that a string costs one append to the output however many escapes it has.
constexpr std::size_t kEscapeChunk = 512;

template <typename Number>
void appendNumber(std::string& out, Number number) {
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  (void)error;  // 32 characters hold any int64 and any shortest double
  out.append(digits, end);
}

// From here on the shortest form of a double can be all digits, which
// readers take for an integer and ours refuses past 64 bits.
constexpr double kLargestPlainDouble = 0x1p63;

void appendDouble(std::string& out, double number) {
  // JSON has no text for infinities and NaN.
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  if (std::fabs(number) < kLargestPlainDouble) {
    appendNumber(out, number);
    return;
  }
  char digits[32];
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, number, std::chars_format::scientific);
  (void)error;  // 32 characters hold any shortest double
  out.append(digits, end);
}

// Where a long text goes while it is written: handed out to the drain, and
// emptied, whenever it has grown past the mark.
struct Drain {
  const JsonDrain& drain;
  std::size_t mark;
};

void appendValue(std::string& out, const Value& value, const Drain* drain);

void appendArray(std::string& out, const Array& array, const Drain* drain) {
  out.push_back('[');
  bool first = true;
  for (const Value& element : array) {
    if (!first) out.push_back(',');
    first = false;
    appendValue(out, element, drain);
    if (drain && out.size() >= drain->mark) drain->drain(out);
  }
  out.push_back(']');
}

void appendGenerated(std::string& out, const ListSource& source, const Drain* drain) {
  out.push_back('[');
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i != 0) out.push_back(',');
    source.appendElementJson(out, i);
    if (drain && out.size() >= drain->mark) drain->drain(out);
  }
  out.push_back(']');
}

void appendObject(std::string& out, const Object& object, const Drain* drain) {
  out.push_back('{');
  bool first = true;
  for (const auto& [name, value] : object) {
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, name);
    out.push_back(':');
    appendValue(out, value, drain);
  }
  out.push_back('}');
}

void appendValue(std::string& out, const Value& value, const Drain* drain) {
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
          appendDouble(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendJsonString(out, v);
        } else if constexpr (std::is_same_v<T, Array>) {
          appendArray(out, v, drain);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<const GeneratedList>>) {
          appendGenerated(out, v->source(), drain);
        } else {
          appendObject(out, v, drain);
        }
      },
      value.storage());
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  char buffer[kEscapeChunk * kLongestEscape + 2 + kWriteSlack];
  char* end = buffer;
  *end++ = '"';
  while (text.size() > kEscapeChunk) {
    end = writeEscaped(end, text.substr(0, kEscapeChunk));
    out.append(buffer, end);
    end = buffer;
    text.remove_prefix(kEscapeChunk);
  }
  end = writeEscaped(end, text);
  *end++ = '"';
  out.append(buffer, end);
}

char* writeJsonString(char* out, std::string_view text) {
  static_assert(jsonStringRoom(0) == 2 + kWriteSlack);
  *out++ = '"';
  out = writeEscaped(out, text);
  *out++ = '"';
  return out;
}

void appendJson(std::string& out, const Value& value) { appendValue(out, value, nullptr); }

void appendJson(std::string& out, const Value& value, const JsonDrain& drain, std::size_t drainAt) {
  const Drain stream{drain, drainAt};
  appendValue(out, value, &stream);
}

void appendJsonDouble(std::string& out, double number) { appendDouble(out, number); }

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
Value convert(const ExactJsonNode& node);

std::string_view nameOf(const simdjson::dom::key_value_pair& field) { return field.key; }
element valueOf(const simdjson::dom::key_value_pair& field) { return field.value; }
std::string_view nameOf(const ExactJsonMember& member) { return member.name; }
const ExactJsonNode& valueOf(const ExactJsonMember& member) { return member.value; }

// Up to this many members, set()'s search is cheaper than hashing the names.
constexpr std::size_t kLinearMemberLimit = 16;

// A repeated member name keeps its first place and takes the last value, as
// Object::set does.
template <typename Members>
Object convertObject(const Members& fields, std::size_t count) {
  Object object;
  if (count <= kLinearMemberLimit) {
    for (const auto& field : fields)
      object.set(std::string(nameOf(field)), convert(valueOf(field)));
    return object;
  }
  std::vector<Member> members;
  std::unordered_map<std::string_view, std::size_t> places;
  members.reserve(count);
  places.reserve(count);
  for (const auto& field : fields) {
    const auto [place, added] = places.try_emplace(nameOf(field), members.size());
    if (added) {
      members.emplace_back(std::string(nameOf(field)), convert(valueOf(field)));
    } else {
      members[place->second].second = convert(valueOf(field));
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
    case element_type::OBJECT: {
      const simdjson::dom::object object = node.get_object().value_unsafe();
      return convertObject(object, object.size());
    }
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

// A number the fast reader could not hold: an integer within int64's range
// as one, anything else as the nearest double (infinite past its range).
Value convertNumber(std::string_view raw) {
  std::int64_t integer = 0;
  const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), integer);
  if (error == std::errc() && end == raw.data() + raw.size()) return Value(integer);
  // strtod rounds as the fast reader does and saturates to infinity or zero;
  // the process keeps the "C" locale, so the decimal point is '.'.
  return Value(std::strtod(std::string(raw).c_str(), nullptr));
}

// The document's depth is bounded by kMaxJsonDepth, so recursion is.
Value convert(const ExactJsonNode& node) {
  switch (node.kind) {
    case JsonKind::kList: {
      Array array;
      array.reserve(node.items.size());
      for (const ExactJsonNode& item : node.items) array.push_back(convert(item));
      return array;
    }
    case JsonKind::kObject:
      return convertObject(node.members, node.members.size());
    case JsonKind::kNumber:
      return convertNumber(node.raw);
    case JsonKind::kText:
      return Value(node.text);
    case JsonKind::kBoolean:
      return Value(node.boolean);
    case JsonKind::kNull:
      break;
  }
  return Value();
}

// The largest text whose buffers the thread's parser keeps.
constexpr std::size_t kKeptParserCapacity = 1 << 20;

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

// With `padded`, the text is parsed where it lies, its padding read; without,
// the parser copies it into a padded buffer of its own, so `text` itself is
// never read beyond its size.
ParsedJson parseWith(simdjson::dom::parser& parser, std::string_view text, bool padded) {
  // The copy is a memcpy from text.data(), which an empty view may leave null.
  const char* bytes = text.empty() ? "" : text.data();
  const auto root = parser.parse(bytes, text.size(), /*realloc_if_needed=*/!padded);
  if (root.error() == simdjson::NUMBER_ERROR || root.error() == simdjson::NUMBER_OUT_OF_RANGE) {
    // Valid JSON may hold numbers past what the fast reader holds; the exact
    // reader takes them, and keeps the fast reader's error for anything else.
    if (std::optional<ExactJsonNode> document = parseExactJson(text)) return convert(*document);
  }
  if (root.error() != simdjson::SUCCESS) {
    JsonParseError error;
    error.debugDescription = simdjson::error_message(root.error());
    return error;
  }
  return convert(root.value_unsafe());
}

ParsedJson parseKeepingBuffers(std::string_view text, bool padded) {
  // One parser per thread keeps its buffers between calls; a large text gets
  // a parser of its own, so that no thread holds on to its buffers after.
  if (text.size() > kKeptParserCapacity) {
    simdjson::dom::parser parser;
    return parseWith(parser, text, padded);
  }
  thread_local simdjson::dom::parser parser;
  return parseWith(parser, text, padded);
}

}  // namespace

ParsedJson parseJson(std::string_view text) { return parseKeepingBuffers(text, false); }

ParsedJson parseJsonInPlace(std::string_view text) {
  if (std::optional<Value> value = readJsonOnDemand(text)) return std::move(*value);
  return parseKeepingBuffers(text, !text.empty());
}

ParsedJson parseJsonInPlace(std::string_view text, std::string_view name,
                            std::optional<std::string_view>& memberText) {
  JsonMemberText member{.name = name};
  if (std::optional<Value> value = readJsonOnDemand(text, &member)) {
    memberText = member.text;
    return std::move(*value);
  }
  ParsedJson parsed = parseKeepingBuffers(text, !text.empty());
  memberText.reset();
  if (parsed.ok() && parsed.value().isObject()) memberText = topLevelMemberText(text, name);
  return parsed;
}

}  // namespace strivora::platform
