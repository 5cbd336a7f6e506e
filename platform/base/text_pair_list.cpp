/*
 * Gives back a pair's second text from the shared buffer in whichever form was kept, plain or
 * escaped, and renders a pair as an array value or as JSON. Conversion happens only when the form
 * needed is not the one kept.
 */
#include "platform/base/text_pair_list.h"

#include "platform/base/json.h"
#include "platform/base/json_string_unescape.h"

namespace strivora::platform {

std::optional<std::string_view> TextPairList::secondWritten(std::size_t index) const {
  const Bounds& bounds = bounds_[index];
  switch (bounds.written) {
    case Written::kNone:
      break;
    case Written::kSame:
      return second(index);
    case Written::kOnly:
      // With bounds 3, 3, 8 this is bytes 3 to 7.
      return slice(bounds.secondEnd, bounds.end);
  }
  return std::nullopt;
}

std::string TextPairList::secondText(std::size_t index) const {
  if (const std::optional<std::string_view> text = second(index)) return std::string(*text);
  std::string text;
  // Kept only when it was found written exactly as the writer writes.
  (void)unescapeJsonString(*secondWritten(index), text);
  return text;
}

Value TextPairList::element(std::size_t index) const {
  Array pair;
  pair.reserve(2);
  pair.emplace_back(first(index));
  pair.emplace_back(secondText(index));
  return pair;
}

void TextPairList::appendElementJson(std::string& out, std::size_t index) const {
  out.push_back('[');
  appendJsonString(out, first(index));
  out.push_back(',');
  if (const std::optional<std::string_view> written = secondWritten(index)) {
    out.push_back('"');
    out.append(*written);
    out.push_back('"');
  } else {
    // Only kNone gets here, and second() has a value for it.
    appendJsonString(out, *second(index));
  }
  out.push_back(']');
}

}  // namespace strivora::platform
