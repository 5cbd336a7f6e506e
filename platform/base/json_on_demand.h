// For the base layer's own JSON code only: reading a JSON text straight into
// values with simdjson's On-Demand API, without the parser's tree. Each
// string is unescaped once, into the string the value keeps, so a value of
// megabytes costs one pass over its text and one string of its size.
//
// It reads the common case, an object or a list of well-formed JSON, and
// gives up on anything else (a scalar at the top, a number only the exact
// reader holds, any error): the caller then parses with the tree parser,
// whose values and errors are the answers. So what it answers is always what
// the tree parser would have, and its errors never show.
//
// Thread-safe: each thread reads with parsers of its own.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/value.h"

namespace strivora::platform {

// A top-level member whose text, as written, the caller wants besides the
// value: the last member of that name, or none when the object has none.
struct JsonMemberText {
  std::string_view name;
  std::optional<std::string_view> text = {};
};

// Reads `text`, which stays readable for kJsonPadding bytes past its end.
// `member`, if given, is filled in when the text is an object. None when the
// reader gives up; `member` then says nothing.
std::optional<Value> readJsonOnDemand(std::string_view text, JsonMemberText* member = nullptr);

}  // namespace strivora::platform
