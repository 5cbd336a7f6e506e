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
// A list of more texts than this is kept as a TextList; a shorter one as
// values, which cost less to look into (a Write's entries, a few keys).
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
        return depth < kMaxDepth && !node.get_array().get(array) && elements(array, depth + 1, out);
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

  // A list whose first kMinTextListSize elements are texts and that goes
  // on with a text is read as a list of texts (TextList): the rest of it
  // straight from its text (readTexts), past the parser, whose steps cost
  // more than the text of a short key. Its first elements are read as
  // values, so that a short list (a Write's entry, with a text of
  // megabytes) is unescaped once, into the string its value keeps. One that turns out to hold
  // something else is read again from its start, element by element.
  bool elements(ondemand::array array, std::size_t depth, Value& out) {
    Array list;
    bool allTexts = true;
    const char* rest = nullptr;  // where a long list of texts goes on
    for (auto element : array) {
      ondemand::value child;
      if (element.get(child)) return false;
      if (allTexts) {
        json_type type;
        if (child.type().get(type)) return false;
        allTexts = type == json_type::string;
        if (allTexts && list.size() == kMinTextListSize) {
          rest = child.raw_json_token().data();
          break;
        }
      }
      if (!value(child, depth, list.emplace_back())) return false;
    }
    if (!rest) {
      out = Value(std::move(list));
      return true;
    }
    // What is left of the list is consumed, and its text read.
    std::string_view raw;
    if (array.raw_json().get(raw)) return false;
    const char* const end = raw.data() + raw.size();
    if (rest < raw.data() || rest >= end) return false;
    if (readTexts(list, std::string_view(rest, static_cast<std::size_t>(end - rest)), out)) {
      return true;
    }
    bool notEmpty;
    if (array.reset().get(notEmpty)) return false;
    list.clear();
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
    const std::string_view token = trimmedToken(node.raw_json_token());
    // Every value is taken through its getter, which moves the parser past
    // it: a value the parser has to skip on its own may hide a fault in the
    // structure after it.
    ondemand::raw_json_string taken;
    if (node.get_raw_json_string().get(taken)) return false;
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
    std::string text;
    if (!unescapeJsonString(token.substr(1, token.size() - 2), text)) return false;
    out = Value(std::move(text));
    return true;
  }

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // The texts of a list, one after the other, read from the list's text.
  class TextScanner {
   public:
    enum class Step { kText, kEnd, kOther };
    // `text` starts at an element of the list, and goes on to its end.
    explicit TextScanner(std::string_view text)
        : at_(text.data()), end_(text.data() + text.size()) {}

    // The next element's content (between its quotes), and whether it is
    // its text as it stands (no escapes, nothing to refuse); kOther for an
    // element that is not a text, or a list that is not well-formed.
    Step next(std::string_view& content, bool& plain) {
      skipSpace();
      if (at_ == end_) return Step::kOther;
      if (started_) {
        if (*at_ == ']') return finish();
        if (*at_ != ',') return Step::kOther;
        ++at_;
        skipSpace();
      } else if (*at_ == ']') {
        return finish();
      }
      started_ = true;
      if (at_ == end_ || *at_ != '"') return Step::kOther;
      ++at_;
      const ScannedJsonString scanned =
          scanJsonString(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
      if (!scanned.closed) return Step::kOther;
      content = std::string_view(at_, scanned.size);
      plain = scanned.canonical && !scanned.escapes;
      at_ += scanned.size + 1;
      return Step::kText;
    }

   private:
    void skipSpace() {
      while (at_ < end_ && isSpace(*at_)) ++at_;
    }
    // Past the closing bracket only white space may follow.
    Step finish() {
      ++at_;
      skipSpace();
      return at_ == end_ ? Step::kEnd : Step::kOther;
    }

    const char* at_;
    const char* const end_;
    bool started_ = false;
  };

  // Reads a list of texts into `out` as a TextList: `firsts`, the texts of
  // its first elements, then the elements of `rest`, its text from the next
  // element to its end. False when that holds anything but texts or is not
  // well-formed JSON; nothing is judged then (the caller reads the list
  // element by element). The parser has checked the text to be UTF-8.
  static bool readTexts(const Array& firsts, std::string_view rest, Value& out) {
    // The unescaped texts take at most the size of their text: room made at
    // once is filled without copies, and pages left unused are never touched.
    std::string texts;
    std::size_t firstBytes = 0;
    for (const Value& first : firsts) firstBytes += first.asString().size();
    texts.reserve(firstBytes + rest.size());
    std::vector<std::uint32_t> ends;
    ends.reserve(firsts.size() * 2);
    for (const Value& first : firsts) {
      texts.append(first.asString());
      ends.push_back(static_cast<std::uint32_t>(texts.size()));
    }
    TextScanner scanner(rest);
    std::string_view content;
    bool plain = false;
    TextScanner::Step step;
    while ((step = scanner.next(content, plain)) == TextScanner::Step::kText) {
      if (plain) {
        texts.append(content);
      } else if (!unescapeJsonString(content, texts)) {
        return false;
      }
      if (texts.size() > kMaxTextListBytes) return false;
      ends.push_back(static_cast<std::uint32_t>(texts.size()));
    }
    if (step != TextScanner::Step::kEnd) return false;
    if (texts.capacity() / 2 > texts.size()) texts.shrink_to_fit();
    ends.shrink_to_fit();
    out = Value(std::make_shared<const GeneratedList>(
        std::make_unique<const TextList>(std::move(texts), std::move(ends))));
    return true;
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
  Reader reader;
  Value out;
  if (type == json_type::object) {
    ondemand::object object;
    if (document.get_object().get(object) || !reader.members(object, 1, out, wanted)) {
      return std::nullopt;
    }
  } else if (type == json_type::array) {
    ondemand::array array;
    if (document.get_array().get(array) || !reader.elements(array, 1, out)) return std::nullopt;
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
