#include "datastore/engine/compact_merge.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/base/json.h"
#include "platform/base/json_string_scan.h"
#include "platform/base/utf8.h"

namespace strivora::datastore {

namespace {

// Deeper texts go to the tree merge, which has the reader's own limit.
constexpr int kMaxDepth = 64;
// Objects with more members go to the tree merge: each name is compared
// with every other to find repeated ones.
constexpr std::size_t kMaxMembers = 64;
// Integers of at most this many digits are within a 64-bit integer, which
// the writer writes as they are.
constexpr std::size_t kPlainIntegerDigits = 18;

// A member of an object: its name as written, quotes included, and its
// value's text.
struct Member {
  std::string_view name;
  std::string_view value;
  bool isObject;
};

// The members of the objects being read, on one stack: an object's members
// lie in a range of it while it is looked at.
using MemberStack = std::vector<Member>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads values off a text, each only when it is in the writer's form.
class CompactReader {
 public:
  CompactReader(std::string_view text, MemberStack& members)
      : at_(text.data()), end_(text.data() + text.size()), members_(members) {}

  bool atEnd() const { return at_ == end_; }

  // An object: its members go on the stack from `first` on.
  bool object(int depth, std::size_t& first) {
    first = members_.size();
    if (depth > kMaxDepth || !take('{')) return false;
    if (take('}')) return true;
    // A bit for each name's length and first letter: a name whose bit is
    // not set yet is new, and only the others are compared with the names
    // before them.
    std::uint64_t seen = 0;
    do {
      const char* const nameStart = at_;
      if (!string()) return false;
      const std::string_view name(nameStart, static_cast<std::size_t>(at_ - nameStart));
      if (!take(':')) return false;
      const char* const valueStart = at_;
      const bool isObject = at_ != end_ && *at_ == '{';
      if (!value(depth)) return false;
      const std::uint64_t bit = std::uint64_t{1}
                                << ((name.size() * 7 + static_cast<unsigned char>(name[1])) & 63);
      if (seen & bit) {
        for (std::size_t i = first; i < members_.size(); ++i) {
          if (members_[i].name == name) return false;  // the tree keeps the last value
        }
      }
      seen |= bit;
      if (members_.size() - first == kMaxMembers) return false;
      members_.push_back({name,
                          std::string_view(valueStart, static_cast<std::size_t>(at_ - valueStart)),
                          isObject});
    } while (take(','));
    return take('}');
  }

 private:
  bool value(int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': {
        std::size_t first;
        const bool read = object(depth + 1, first);
        members_.resize(first);
        return read;
      }
      case '[':
        return list(depth + 1);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool list(int depth) {
    if (depth > kMaxDepth || !take('[')) return false;
    if (take(']')) return true;
    do {
      if (!value(depth)) return false;
    } while (take(','));
    return take(']');
  }

  // A text escaped as the writer escapes: the quote, the backslash and the
  // forward slash by a backslash, control characters by their one-letter
  // escape or else as \u00xx in lower case, every other byte as it is.
  bool string() {
    if (!take('"')) return false;
    for (;;) {
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_++);
      if (c == '"') return true;
      if (c == '/' || c < 0x20) return false;
      if (c != '\\') continue;
      std::size_t length;
      if (at_ == end_ || !platform::isWriterEscape(rest(), length)) return false;
      at_ += length;
    }
  }

  std::string_view rest() const { return {at_, static_cast<std::size_t>(end_ - at_)}; }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // A number as JSON writes it, and as the writer writes its value: an
  // integer of a 64-bit integer's digits (not -0, which is 0), or a double
  // written in its shortest form.
  bool number() {
    const char* const start = at_;
    take('-');
    const char* const digits = at_;
    if (take('0')) {
    } else if (at_ != end_ && *at_ >= '1' && *at_ <= '9') {
      skipDigits();
    } else {
      return false;
    }
    bool integral = true;
    if (take('.')) {
      integral = false;
      if (!skipDigits()) return false;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      integral = false;
      ++at_;
      if (!take('+')) take('-');
      if (!skipDigits()) return false;
    }
    const std::string_view token(start, static_cast<std::size_t>(at_ - start));
    if (integral) {
      return token != "-0" && static_cast<std::size_t>(at_ - digits) <= kPlainIntegerDigits;
    }
    if (isShortestFixed(token)) return true;
    double number;
    const auto [stop, error] = std::from_chars(token.data(), at_, number);
    if (error != std::errc() || stop != at_) return false;
    std::string written;
    platform::appendJsonDouble(written, number);
    return written == token;
  }

  // Whether `token`, a JSON number with a fraction and no exponent, is the
  // writer's form of its double without working that out: a decimal of at
  // most 15 significant digits comes back from the nearest double as the
  // same digits (and no fewer), so the shortest form has its digits; its
  // fraction ends in a digit that is not 0, as the shortest form's does; and
  // the fixed form is chosen when it is no longer than the scientific one.
  static bool isShortestFixed(std::string_view token) {
    if (token.back() == '0' || token.find_first_of("eE") != std::string_view::npos) return false;
    const bool negative = token.front() == '-';
    const std::string_view unsigned_ = token.substr(negative ? 1 : 0);
    const std::size_t point = unsigned_.find('.');
    const std::string_view whole = unsigned_.substr(0, point);
    const std::string_view fraction = unsigned_.substr(point + 1);
    std::size_t digits;
    int exponent;  // of the first significant digit
    if (whole != "0") {
      digits = whole.size() + fraction.size();
      exponent = static_cast<int>(whole.size()) - 1;
    } else {
      const std::size_t zeros = fraction.find_first_not_of('0');
      digits = fraction.size() - zeros;
      exponent = -static_cast<int>(zeros) - 1;
    }
    if (digits > 15) return false;
    const std::size_t exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const std::size_t scientific =
        (negative ? 1 : 0) + digits + (digits > 1 ? 1 : 0) + 2 + exponentDigits;
    return token.size() <= scientific;
  }

  bool skipDigits() {
    const char* const start = at_;
    while (at_ != end_ && isDigit(*at_)) ++at_;
    return at_ != start;
  }

  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  const char* at_;
  const char* const end_;
  MemberStack& members_;
};

// The members of the object `text` (read whole before), from `first` on.
std::size_t readMembers(std::string_view text, MemberStack& members) {
  std::size_t first;
  CompactReader(text, members).object(0, first);
  return first;
}

const Member* find(const MemberStack& members, std::size_t first, std::size_t end,
                   std::string_view name) {
  for (std::size_t i = first; i < end; ++i) {
    if (members[i].name == name) return &members[i];
  }
  return nullptr;
}

// As the tree merge merges: the stored object's names first, in their order,
// then the names only the incoming object has, in theirs. The members of
// each lie on the stack, from `storedFirst` and `incomingFirst` on, each
// range ending where the next starts (the stack's top for the incoming
// object's); gone from the stack when it returns.
void mergeMembers(std::size_t storedFirst, std::size_t incomingFirst, MemberStack& members,
                  std::string& out) {
  const std::size_t incomingEnd = members.size();
  out.push_back('{');
  bool first = true;
  const auto put = [&](std::string_view name) {
    if (!first) out.push_back(',');
    first = false;
    out.append(name);
    out.push_back(':');
  };
  for (std::size_t i = storedFirst; i < incomingFirst; ++i) {
    const Member member = members[i];  // the stack moves as nested objects are read
    put(member.name);
    const Member* other = find(members, incomingFirst, incomingEnd, member.name);
    if (!other) {
      out.append(member.value);
    } else if (member.isObject && other->isObject) {
      // Read once whole already: they read again.
      const std::string_view incoming = other->value;
      const std::size_t nestedStored = readMembers(member.value, members);
      const std::size_t nestedIncoming = readMembers(incoming, members);
      mergeMembers(nestedStored, nestedIncoming, members, out);
    } else {
      out.append(other->value);
    }
  }
  for (std::size_t i = incomingFirst; i < incomingEnd; ++i) {
    const Member member = members[i];
    if (find(members, storedFirst, incomingFirst, member.name)) continue;
    put(member.name);
    out.append(member.value);
  }
  out.push_back('}');
  members.resize(storedFirst);
}

// Reads `text`, one object in the writer's form and nothing after it, its
// members onto the stack from `first` on.
bool readObject(std::string_view text, MemberStack& members, std::size_t& first) {
  CompactReader reader(text, members);
  return reader.object(0, first) && reader.atEnd();
}

}  // namespace

std::optional<std::string> mergeCompactJson(std::string_view stored, std::string_view incoming) {
  thread_local MemberStack members;
  members.clear();
  std::size_t storedFirst;
  std::size_t incomingFirst;
  if (!platform::isValidUtf8(stored) || !platform::isValidUtf8(incoming) ||
      !readObject(stored, members, storedFirst) || !readObject(incoming, members, incomingFirst)) {
    return std::nullopt;
  }
  std::string merged;
  merged.reserve(stored.size() + incoming.size());
  mergeMembers(storedFirst, incomingFirst, members, merged);
  if (members.capacity() > 4 * kMaxMembers) MemberStack().swap(members);
  return merged;
}

}  // namespace strivora::datastore
