#include "platform/base/json_on_demand.h"

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/json.h"
#include "platform/base/json_string_scan.h"
#include "platform/base/json_string_unescape.h"
#include "platform/base/text_pair_list.h"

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
// A list of more texts than this is kept as a TextList, and one of more
// two-text lists as a TextPairList; a shorter one as values, which cost
// less to look into (a few entries, a few keys).
constexpr std::size_t kMinTextListSize = 16;
// Texts that take up more than this together are read as values: a
// TextList and a TextPairList find their texts by 32-bit offsets.
constexpr std::size_t kMaxTextListBytes = UINT32_MAX;
// Room made at once for the elements of a list, so that a short one (a
// Write's entry, a request's arguments) costs one allocation.
constexpr std::size_t kFirstElements = 4;
// A list of text pairs is looked at as a whole, ahead of its elements, up to
// this size: past it, its elements are read as values first (see elements()).
constexpr std::size_t kShortPairsBytes = 4 * kWrittenFormLimit;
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
    if (members_.empty()) members_.reserve(kFirstMembers);  // one allocation for a small object
    members_.emplace_back(std::string(name), std::move(value));
  }

  Object take() { return Object::ofUniqueMembers(std::move(members_)); }

 private:
  std::optional<std::size_t> find(std::string_view name) {
    if (places_.empty() && members_.size() <= kLinearMemberLimit) {
      for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].first == name) return i;
      }
      if (members_.size() < kLinearMemberLimit) return std::nullopt;
      for (std::size_t i = 0; i < members_.size(); ++i) places_.emplace(members_[i].first, i);
    }
    if (const auto place = places_.find(name); place != places_.end()) return place->second;
    places_.emplace(name, members_.size());
    return std::nullopt;
  }

  static constexpr std::size_t kFirstMembers = 4;

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>()(name);
    }
  };

  std::vector<Member> members_;
  // Past kLinearMemberLimit members, where each name stands. The names are
  // copies: a short name lies inside its member's string, which moves as
  // the list grows.
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> places_;
};

// A list of exactly two texts, as a Write's entry is.
bool isTextPair(const Value& value) {
  if (!value.isArray() || value.generated()) return false;
  const Array& pair = value.asArray();
  return pair.size() == 2 && pair[0].isString() && pair[1].isString();
}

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
        const char* const start = node.raw_json_token().data();
        ondemand::array array;
        if (depth >= kMaxDepth || node.get_array().get(array)) return false;
        if (startsPairs(start)) {
          bool taken;
          if (!shortPairs(array, out, taken)) return false;
          if (taken) return true;
        }
        return elements(array, depth + 1, out);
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

  // A short list of two-text lists whose every second text has a written
  // form (a Write's or a Merge's entries of values of a few kilobytes at
  // most): read straight from its text as a TextPairList (`taken`), which
  // keeps those forms, so that a store that keeps texts as written copies
  // them rather than escape them again. Anything else is left to be read
  // again from the list's start. False where the parser gives up.
  bool shortPairs(ondemand::array& array, Value& out, bool& taken) {
    std::string_view raw;
    if (array.raw_json().get(raw)) return false;
    taken =
        raw.size() <= kShortPairsBytes && readPairs({}, raw.substr(1), out, /*writtenOnly=*/true);
    bool notEmpty;
    return taken || !array.reset().get(notEmpty);
  }

  // A list whose first kMinTextListSize elements are texts and that goes
  // on with a text is read as a list of texts (TextList), and one whose
  // first elements are lists of two texts and that goes on with a list, as a
  // list of text pairs (TextPairList): the rest of it straight from its
  // text (readTexts, readPairs), past the parser, whose steps cost more than
  // the text of a short key. Its first elements are read as values, so that
  // a short list (a Write's entry, with a text of megabytes) is unescaped
  // once, into the string its value keeps. One that turns out to hold
  // something else is read again from its start, element by element.
  bool elements(ondemand::array array, std::size_t depth, Value& out) {
    Array list;
    bool allTexts = true;
    bool allPairs = true;
    const char* rest = nullptr;  // where a long list of texts or pairs goes on
    for (auto element : array) {
      ondemand::value child;
      if (element.get(child)) return false;
      if (allTexts || allPairs) {
        json_type type;
        if (child.type().get(type)) return false;
        allTexts = allTexts && type == json_type::string;
        allPairs = allPairs && type == json_type::array;
        if ((allTexts || allPairs) && list.size() == kMinTextListSize) {
          rest = child.raw_json_token().data();
          break;
        }
      }
      if (list.empty()) list.reserve(kFirstElements);  // one allocation for a short list
      if (!value(child, depth, list.emplace_back())) return false;
      allPairs = allPairs && isTextPair(list.back());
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
    const std::string_view restText(rest, static_cast<std::size_t>(end - rest));
    if (allTexts ? readTexts(list, restText, out) : readPairs(list, restText, out)) return true;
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

  // Whether the list that starts at `bracket` starts with a list that starts
  // with a text. The text it lies in is padded: the bytes read past a list
  // that ends early are the padding's.
  static bool startsPairs(const char* bracket) {
    const char* at = bracket + 1;
    while (isSpace(*at)) ++at;
    if (*at++ != '[') return false;
    while (isSpace(*at)) ++at;
    return *at == '"';
  }

  // The elements of a list, one after the other, read from the list's text:
  // texts, or lists of two texts.
  class ListScanner {
   public:
    enum class Step { kElement, kEnd, kOther };
    // `text` starts at an element of the list, and goes on to its end.
    explicit ListScanner(std::string_view text)
        : at_(text.data()), end_(text.data() + text.size()) {}

    // Moves on to the next element: kElement when there is one, read next
    // with text() or pair(); kEnd past the list's closing bracket; kOther for
    // a list that is not well-formed.
    Step next() {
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
      return Step::kElement;
    }

    // A text here: its content (between its quotes) and how it is written.
    // False when what is here is not a text.
    bool text(std::string_view& content, ScannedJsonString& scanned) {
      if (at_ == end_ || *at_ != '"') return false;
      ++at_;
      scanned = scanJsonString(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
      if (!scanned.closed) return false;
      content = std::string_view(at_, scanned.size);
      at_ += scanned.size + 1;
      return true;
    }

    // A list of exactly two texts here, as text() reads each.
    bool pair(std::string_view& first, ScannedJsonString& firstScan, std::string_view& second,
              ScannedJsonString& secondScan) {
      if (!take('[')) return false;
      skipSpace();
      if (!text(first, firstScan)) return false;
      skipSpace();
      if (!take(',')) return false;
      skipSpace();
      if (!text(second, secondScan)) return false;
      skipSpace();
      return take(']');
    }

   private:
    bool take(char c) {
      if (at_ == end_ || *at_ != c) return false;
      ++at_;
      return true;
    }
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

  // A list of kind `List` of the texts read (readTexts, readPairs), which
  // gives back what the guess of their size held beyond twice what they take.
  template <typename List, typename Bounds>
  static Value generatedList(std::string texts, std::vector<Bounds> bounds) {
    if (texts.capacity() / 2 > texts.size()) texts.shrink_to_fit();
    bounds.shrink_to_fit();
    return Value(std::make_shared<const GeneratedList>(
        std::make_unique<const List>(std::move(texts), std::move(bounds))));
  }

  // Appends the text of a scanned string's `content` to `out`; false when
  // it is not valid JSON string content.
  static bool appendText(std::string_view content, const ScannedJsonString& scanned,
                         std::string& out) {
    if (scanned.canonical && !scanned.escapes) {
      out.append(content);
      return true;
    }
    return unescapeJsonString(content, out);
  }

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
    ListScanner scanner(rest);
    ListScanner::Step step;
    while ((step = scanner.next()) == ListScanner::Step::kElement) {
      std::string_view content;
      ScannedJsonString scanned;
      if (!scanner.text(content, scanned) || !appendText(content, scanned, texts)) return false;
      if (texts.size() > kMaxTextListBytes) return false;
      ends.push_back(static_cast<std::uint32_t>(texts.size()));
    }
    if (step != ListScanner::Step::kEnd) return false;
    out = generatedList<TextList>(std::move(texts), std::move(ends));
    return true;
  }

  // Reads a list of two-text lists into `out` as a TextPairList, as
  // readTexts() reads a list of texts: `firsts` are its first elements,
  // read as values already (each a list of two texts), `rest` its text from
  // the next element on. A second text written exactly as the platform's
  // writer writes it keeps its written form: alone when it has escapes (up
  // to kWrittenFormLimit), as its text when it has none. With `writtenOnly`,
  // a list with any other second text is not taken.
  static bool readPairs(const Array& firsts, std::string_view rest, Value& out,
                        bool writtenOnly = false) {
    std::string texts;
    std::size_t firstBytes = 0;
    for (const Value& first : firsts) {
      for (const Value& text : first.asArray()) firstBytes += text.asString().size();
    }
    // At most each text and a written form of the second.
    texts.reserve(firstBytes + 2 * rest.size());
    std::vector<TextPairList::Bounds> bounds;
    bounds.reserve(firsts.size() * 2);
    const auto end = [&texts] { return static_cast<std::uint32_t>(texts.size()); };
    for (const Value& first : firsts) {
      const Array& pair = first.asArray();
      texts.append(pair[0].asString());
      const std::uint32_t firstEnd = end();
      texts.append(pair[1].asString());
      bounds.push_back({firstEnd, end(), end(), TextPairList::Written::kNone});
    }
    ListScanner scanner(rest);
    ListScanner::Step step;
    while ((step = scanner.next()) == ListScanner::Step::kElement) {
      std::string_view first;
      std::string_view second;
      ScannedJsonString firstScan;
      ScannedJsonString secondScan;
      if (!scanner.pair(first, firstScan, second, secondScan) ||
          !appendText(first, firstScan, texts)) {
        return false;
      }
      const std::uint32_t firstEnd = end();
      std::uint32_t secondEnd = firstEnd;
      TextPairList::Written written = TextPairList::Written::kNone;
      if (secondScan.canonical && secondScan.escapes && second.size() <= kWrittenFormLimit) {
        // Kept as written, and unescaped only by whoever needs the text.
        texts.append(second);
        written = TextPairList::Written::kOnly;
      } else {
        if (!appendText(second, secondScan, texts)) return false;
        secondEnd = end();
        if (secondScan.canonical && !secondScan.escapes) {
          written = TextPairList::Written::kSame;
        } else if (writtenOnly) {
          return false;
        }
      }
      if (texts.size() > kMaxTextListBytes) return false;
      bounds.push_back({firstEnd, secondEnd, end(), written});
    }
    if (step != ListScanner::Step::kEnd) return false;
    out = generatedList<TextPairList>(std::move(texts), std::move(bounds));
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
