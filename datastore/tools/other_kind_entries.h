// The members of a manifest that are not entries of the store: those whose
// value is neither text nor null (a number, a boolean, a list or a map put
// there by hand or by another program). The store reads past them without a
// word, so they read as no value, and its next manifest write drops them from
// the file; the tools name them instead. Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/value.h"

namespace strivora::datastore {

struct OtherKindEntry {
  std::string key;
  std::string kind;  // what the value is, for people: "a number", "a list"
};

// The members of `text`, a manifest that parses into an object, whose value is
// neither text nor null, in the text's order; a repeated name counts by its
// last member, as the store reads it. Empty for a text that does not parse.
std::vector<OtherKindEntry> otherKindEntries(std::string_view text);

// What `value` is, for people: "a text", "null", "a boolean", "a number",
// "a list" or "a map".
std::string kindOf(const platform::Value& value);

}  // namespace strivora::datastore
