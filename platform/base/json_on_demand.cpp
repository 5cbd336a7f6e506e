#include "platform/base/json_on_demand.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/json.h"
#include "platform/base/json_string_scan.h"
#include "platform/base/json_string_unescape.h"

namespace strivora::platform {

namespace {

namespace ondemand = simdjson::ondemand;
using ondemand::json_type;

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

// Deeper texts are left to the tree parser, which decides where its own
// limit (1024 levels) lies; this bounds the recursion below.
constexpr std::size_t kMaxDepth = 1000;
// Up to this many members, a name is looked for by comparing; past it, by
// hashing.
constexpr std::size_t kLinearMemberLimit = 16;
// A list of this many texts or more is kept as a TextList; a shorter one as
// values, which cost less to look into.
constexpr std::size_t kMinTextListSize = 16;
// Texts that take up more than this together are read as values: a
// TextList finds its texts by 32-bit offsets.
constexpr std::size_t kMaxTextListBytes = UINT32_MAX;
// The largest text whose buffers the thread's parser keeps.
constexpr std::size_t kKeptParserCapacity = 1 << 20;

// A scalar's token without the white space that may follow it.
std::string_view trimmedToken(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r')) {
    token.remove_suffix(1);
  }
  return token;
}

// Members in the order of the text. A repeated name keeps its first place
// and takes the last value, as Object::set does and the tree parser's
// values have it.
class MemberList {
 public:
  // `name` stays valid until take() (the parser's unescaped names do).
  void add(std::string_view name, Value value) {
    if (const std::optional<std::size_t> place = find(name)) {
      members_[*place].second = std::move(value);
      return;
    }
    names_.push_back(name);
    members_.emplace_back(std::string(name), std::move(value));
  }

  Object take() {
    Object object;
    object.reserve(members_.size());
    for (Member& member : members_) {
      object.appendUnique(std::move(member.first), std::move(member.second));
    }
    return object;
  }

 private:
  std::optional<std::size_t> find(std::string_view name) {
    if (places_.empty() && names_.size() <= kLinearMemberLimit) {
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return i;
      }
      if (names_.size() < kLinearMemberLimit) return std::nullopt;
      for (std::size_t i = 0; i < names_.size(); ++i) places_.emplace(names_[i], i);
    }
    const auto [place, added] = places_.try_emplace(name, names_.size());
    if (added) return std::nullopt;
    return place->second;
  }

  std::vector<Member> members_;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, std::size_t> places_;
};

// Reads one text; every method answers false where it gives up.
class Reader {
 public:
  explicit Reader(std::string_view text) : begin_(text.data()), end_(text.data() + text.size()) {}

  bool value(ondemand::value node, std::size_t depth, Value& out) {
    json_type type;
    if (node.type().get(type)) return false;
    switch (type) {
      case json_type::object: {
        ondemand::object object;
        return depth < kMaxDepth && !node.get_object().get(object) &&
               members(object, depth + 1, out, nullptr);
      }
      case json_type::array: {
        ondemand::array array;
        const char* const at = node.raw_json_token().data();
        return depth < kMaxDepth && !node.get_array().get(array) &&
               elements(array, at, depth + 1, out);
      }
      case json_type::string:
        return string(node, out);
      case json_type::number:
        return number(node, out);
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
    }
    return false;
  }

  bool members(ondemand::object object, std::size_t depth, Value& out, JsonMemberText* wanted) {
    MemberList list;
    for (auto field : object) {
      std::string_view name;
      ondemand::value child;
      if (field.unescaped_key().get(name) || field.value().get(child)) return false;
      if (wanted && name == wanted->name && !memberText(child, *wanted)) return false;
      Value converted;
      if (!value(child, depth, converted)) return false;
      list.add(name, std::move(converted));
    }
    out = Value(list.take());
    return true;
  }

  // `at` is where the list's text begins (its opening bracket), if known.
  // A list whose first element is a text is first read straight from its
  // text as a list of texts (readTexts); one that turns out to hold
  // something else is read again from its start, element by element.
  bool elements(ondemand::array array, const char* at, std::size_t depth, Value& out) {
    if (at && firstIsText(at)) {
      std::string_view raw;
      if (array.raw_json().get(raw)) return false;
      if (readTexts(raw, out)) return true;
      bool notEmpty;
      if (array.reset().get(notEmpty)) return false;
    }
    Array list;
    for (auto element : array) {
      ondemand::value child;
      if (element.get(child)) return false;
      if (!value(child, depth, list.emplace_back())) return false;
    }
    out = Value(std::move(list));
    return true;
  }

 private:
  // The text of a scalar member as written; a list or an object is left to
  // the tree parser's reader of member texts.
  static bool memberText(ondemand::value node, JsonMemberText& wanted) {
    json_type type;
    if (node.type().get(type) || type == json_type::object || type == json_type::array) {
      return false;
    }
    wanted.text = trimmedToken(node.raw_json_token());
    return true;
  }

  // Unescaped from the text itself, once, into the string the value keeps
  // (the parser's own unescaping would write it to its buffer first).
  static bool string(ondemand::value node, Value& out) {
    std::string text;
    if (!appendString(node, text)) return false;
    out = Value(std::move(text));
    return true;
  }

  // Whether the first element of the list whose text begins at `at` (its
  // opening bracket) begins as a text does.
  bool firstIsText(const char* at) const {
    if (at < begin_ || at >= end_ || *at != '[') return false;
    for (++at; at < end_; ++at) {
      if (!isSpace(*at)) return *at == '"';
    }
    return false;
  }

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Reads `raw`, the text of a list, when every element is a text, into
  // `out`: a TextList for kMinTextListSize texts or more, else values.
  // False when it holds anything else or is not well-formed JSON; nothing is
  // judged then (the caller reads the list element by element). The text
  // was checked to be UTF-8 and its strings to be closed by the parser.
  static bool readTexts(std::string_view raw, Value& out) {
    std::string texts;
    // The unescaped texts take at most the list's size: room made at once
    // is filled without copies, and pages left unused are never touched.
    texts.reserve(raw.size());
    std::vector<std::uint32_t> ends;
    const char* at = raw.data() + 1;  // past the opening bracket
    const char* const end = raw.data() + raw.size();
    while (true) {
      while (at < end && isSpace(*at)) ++at;
      if (at == end || *at != '"') return false;
      ++at;
      const ScannedJsonString scanned =
          scanJsonString(std::string_view(at, static_cast<std::size_t>(end - at)));
      if (!scanned.closed) return false;
      const std::string_view content(at, scanned.size);
      if (scanned.canonical && !scanned.escapes) {
        texts.append(content);
      } else if (!unescapeJsonString(content, texts)) {
        return false;
      }
      if (texts.size() > kMaxTextListBytes) return false;
      ends.push_back(static_cast<std::uint32_t>(texts.size()));
      at += scanned.size + 1;
      while (at < end && isSpace(*at)) ++at;
      if (at == end) return false;
      if (*at == ',') {
        ++at;
        continue;
      }
      if (*at != ']') return false;
      for (++at; at < end; ++at) {
        if (!isSpace(*at)) return false;
      }
      break;
    }
    if (ends.size() < kMinTextListSize) {
      out = Value(valuesOf(texts, ends));
      return true;
    }
    if (texts.capacity() / 2 > texts.size()) texts.shrink_to_fit();
    ends.shrink_to_fit();
    out = Value(std::make_shared<const GeneratedList>(
        std::make_unique<const TextList>(std::move(texts), std::move(ends))));
    return true;
  }

  // Appends the text of a string node, unescaped, to `out`.
  static bool appendString(ondemand::value node, std::string& out) {
    const std::string_view token = trimmedToken(node.raw_json_token());
    // Every value is taken through its getter, which moves the parser past
    // it: a value the parser has to skip on its own may hide a fault in the
    // structure after it.
    ondemand::raw_json_string taken;
    if (node.get_raw_json_string().get(taken)) return false;
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
    return unescapeJsonString(token.substr(1, token.size() - 2), out);
  }

  static Array valuesOf(std::string_view texts, const std::vector<std::uint32_t>& ends) {
    Array values;
    values.reserve(ends.size());
    std::uint32_t begin = 0;
    for (const std::uint32_t end : ends) {
      values.emplace_back(texts.substr(begin, end - begin));
      begin = end;
    }
    return values;
  }

  // The tree parser's kinds: an integer within int64's range as one, one
  // past it (up to uint64's) as the nearest double, any other as the
  // nearest double. The parser's getters check the number's form and move
  // past it (get_number() would leave the parser on it); its value is read
  // from the text with from_chars, exactly as the tree parser reads it (the
  // On-Demand getter for doubles misreads long fractions). A number out of
  // range is left to the tree parser, which hands it to the exact reader.
  static bool number(ondemand::value node, Value& out) {
    const std::string_view token = trimmedToken(node.raw_json_token());
    ondemand::number_type type;
    if (node.get_number_type().get(type)) return false;
    switch (type) {
      case ondemand::number_type::signed_integer: {
        std::int64_t checked;
        std::int64_t integer;
        if (node.get_int64().get(checked) || !readWhole(token, integer)) return false;
        out = Value(integer);
        return true;
      }
      case ondemand::number_type::unsigned_integer: {
        std::uint64_t checked;
        std::uint64_t integer;
        if (node.get_uint64().get(checked) || !readWhole(token, integer)) return false;
        out = Value(static_cast<double>(integer));
        return true;
      }
      case ondemand::number_type::floating_point_number: {
        double checked;
        double number;
        if (node.get_double().get(checked) || !readWhole(token, number)) return false;
        out = Value(number);
        return true;
      }
    }
    return false;
  }

  template <typename Number>
  static bool readWhole(std::string_view token, Number& number) {
    const char* const end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, number);
    return error == std::errc() && stop == end;
  }

  const char* begin_;
  const char* end_;
};

std::optional<Value> readWith(ondemand::parser& parser, std::string_view text,
                              JsonMemberText* wanted) {
  ondemand::document document;
  json_type type;
  if (parser
          .iterate(
              simdjson::padded_string_view(text.data(), text.size(), text.size() + kJsonPadding))
          .get(document) ||
      document.type().get(type)) {
    return std::nullopt;
  }
  Reader reader(text);
  Value out;
  if (type == json_type::object) {
    ondemand::object object;
    if (document.get_object().get(object) || !reader.members(object, 1, out, wanted)) {
      return std::nullopt;
    }
  } else if (type == json_type::array) {
    ondemand::array array;
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    const char* const at = first == std::string_view::npos ? nullptr : text.data() + first;
    if (document.get_array().get(array) || !reader.elements(array, at, 1, out)) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;  // a scalar at the top: the parsers treat it apart
  }
  // Nothing may follow the value.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Value> readJsonOnDemand(std::string_view text, JsonMemberText* member) {
  if (member) member->text.reset();
  if (text.empty()) return std::nullopt;
  // As the tree parser's: a large text gets a parser of its own, so that no
  // thread holds on to buffers its size.
  if (text.size() > kKeptParserCapacity) {
    ondemand::parser parser;
    return readWith(parser, text, member);
  }
  thread_local ondemand::parser parser;
  return readWith(parser, text, member);
}

}  // namespace strivora::platform
