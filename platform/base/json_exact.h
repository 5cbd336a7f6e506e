// A JSON text read exactly as it is written: every document RFC 8259 allows,
// numbers included that no 64-bit integer or double holds, with the text of
// each value kept, so that a number can be written back digit for digit.
//
// The platform's fast readers (json.h, json_tree.h) turn to it for the
// numbers they cannot hold, so that the deep merge keeps such numbers as they
// are. It is as strict as they are about everything else: the text must be UTF-8,
// an escaped surrogate must be one half of a pair, and no value lies deeper
// than kMaxJsonDepth levels.
//
// Pure functions over their arguments; safe from any thread. A parsed
// document refers into the text it was read from, which must outlive it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/json_members.h"

namespace strivora::platform {

// The deepest level at which the readers accept a value, the top one counting
// as one: 1024 empty lists nested in each other, or 1023 around a number.
inline constexpr std::size_t kMaxJsonDepth = 1024;

struct ExactJsonMember;

struct ExactJsonNode {
  JsonKind kind = JsonKind::kNull;
  bool boolean = false;                  // kBoolean
  std::string_view raw;                  // the value's own text, as written
  std::string text;                      // kText: the text with its escapes decoded
  std::vector<ExactJsonNode> items;      // kList
  std::vector<ExactJsonMember> members;  // kObject, in the order written, repeated names kept
};

struct ExactJsonMember {
  std::string name;  // decoded
  ExactJsonNode value;
};

// The document `text` holds, or none when it is no JSON text.
std::optional<ExactJsonNode> parseExactJson(std::string_view text);

// Whether a kNumber node is an integer (no fraction, no exponent).
bool isJsonInteger(const ExactJsonNode& number);

// Appends a kNumber node as compact JSON: as the fast readers write it (an
// integer in 64 bits exactly, any other number as the nearest double) when
// they can hold it, otherwise as it was written.
void appendExactNumber(std::string& out, const ExactJsonNode& number);

// In `json`, a JSON text already known to be valid: the raw text of the
// member `name` of the top-level object (the last one, when the name comes
// more than once), or none when the text is no object or has no such member.
// It skips over the values it passes without building or decoding them.
std::optional<std::string_view> topLevelMemberText(std::string_view json, std::string_view name);

}  // namespace strivora::platform
