// A list of pairs of texts kept side by side in one buffer: what a list of
// many two-text lists (the entries of a Write, [key, value]) is read into,
// with two allocations in all instead of a few for every pair, and readable
// as views without a value made for any.
//
// The second text of a pair may also carry its written form: the content of
// the JSON string that writeJsonString() writes for it, without the quotes.
// A reader that finds the text written exactly so keeps what it read, and a
// store that keeps its texts escaped copies that instead of escaping the
// text again. Written forms are kept for texts up to kWrittenFormLimit bytes
// (a longer text is rarely kept escaped, and its copy would double what the
// list holds). A text with escapes may be kept in its written form alone,
// and unescaped only by whoever needs the text itself.
//
// Immutable once made: safe to read from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"

namespace strivora::platform {

inline constexpr std::size_t kWrittenFormLimit = 4096;

class TextPairList final : public ListSource {
 public:
  // How the written form of a pair's second text is kept.
  enum class Written : std::uint8_t {
    kNone,  // not kept
    kSame,  // the text is its own written form (nothing in it is escaped)
    kOnly,  // kept instead of the text
  };
  // Where pair i ends in the buffer: its first text runs from where the pair
  // before it ends (0 for the first) to `firstEnd`, its second text from
  // there to `secondEnd` (none with kOnly), and a written form kept alone
  // from there to `end`.
  struct Bounds {
    std::uint32_t firstEnd;
    std::uint32_t secondEnd;
    std::uint32_t end;
    Written written;
  };

  TextPairList(std::string texts, std::vector<Bounds> bounds)
      : texts_(std::move(texts)), bounds_(std::move(bounds)) {}

  std::size_t size() const override { return bounds_.size(); }
  std::string_view first(std::size_t index) const {
    return slice(begin(index), bounds_[index].firstEnd);
  }
  // The second text, when kept (not when only its written form is).
  std::optional<std::string_view> second(std::size_t index) const {
    if (bounds_[index].written == Written::kOnly) return std::nullopt;
    return slice(bounds_[index].firstEnd, bounds_[index].secondEnd);
  }
  // The second text, unescaped from its written form when only that is kept.
  std::string secondText(std::size_t index) const;
  // The second text's written form, when kept.
  std::optional<std::string_view> secondWritten(std::size_t index) const;

  // [first, second], as values.
  Value element(std::size_t index) const override;
  void appendElementJson(std::string& out, std::size_t index) const override;

 private:
  std::uint32_t begin(std::size_t index) const { return index == 0 ? 0 : bounds_[index - 1].end; }
  std::string_view slice(std::uint32_t from, std::uint32_t to) const {
    return std::string_view(texts_).substr(from, to - from);
  }

  std::string texts_;
  std::vector<Bounds> bounds_;
};

// The list of text pairs `value` holds, or null.
inline const TextPairList* textPairList(const Value& value) {
  const GeneratedList* list = value.generated();
  return list ? dynamic_cast<const TextPairList*>(&list->source()) : nullptr;
}

}  // namespace strivora::platform
