#include "datastore/tools/other_kind_entries.h"

#include "platform/base/json.h"

namespace strivora::datastore {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a member of `text` may hold a value that is neither text nor null,
// found without parsing it: a manifest of many megabytes is parsed into
// values only when it may. In JSON the colon that ends a member's name comes
// right after the name's closing quote (one not escaped: an even run of
// backslashes before it) or after white space, and the value begins right
// after it or after white space; text and null begin with '"' and 'n'. Any
// other colon lies inside a string. So when no colon that may end a name is
// followed by anything but '"' or 'n', every member is text or null. Colons
// of the other kind that look like ends of names ("a : 1" in a value) only
// cost a parse.
bool mayHoldOtherKinds(std::string_view text) {
  for (std::size_t at = text.find(':'); at != std::string_view::npos; at = text.find(':', at + 1)) {
    if (at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == 'n')) continue;
    if (at == 0 || isSpace(text[at - 1])) return true;
    if (text[at - 1] != '"') continue;
    std::size_t backslashes = 0;
    while (backslashes + 2 <= at && text[at - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return true;
  }
  return false;
}

}  // namespace

std::string kindOf(const platform::Value& value) {
  if (value.isString()) return "a text";
  if (value.isNull()) return "null";
  if (value.isArray()) return "a list";
  if (value.isObject()) return "a map";
  if (std::holds_alternative<bool>(value.storage())) return "a boolean";
  return "a number";
}

std::vector<OtherKindEntry> otherKindEntries(std::string_view text) {
  std::vector<OtherKindEntry> found;
  if (!mayHoldOtherKinds(text)) return found;
  const platform::ParsedJson parsed = platform::parseJson(text);
  if (!parsed.ok() || !parsed.value().isObject()) return found;
  // The reader keeps a repeated name's last value, as the store does.
  for (const auto& [key, value] : parsed.value().asObject()) {
    if (!value.isString() && !value.isNull()) found.push_back({key, kindOf(value)});
  }
  return found;
}

}  // namespace strivora::datastore
