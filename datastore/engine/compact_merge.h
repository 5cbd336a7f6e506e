// The deep merge of two JSON objects that are written as the platform's
// writer writes JSON: compact, every text escaped as the writer escapes it,
// every number in the form the writer gives it, each name once in each
// object. Apps keep their values so (the script's JSON writer writes them
// so, and every merge writes its result so). Their merge is then pieces of
// the two texts, copied as they stand, and is byte for byte what writing
// the merged tree out gives (deep_merge.h), without a tree made of either.
//
// Safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace strivora::datastore {

// The merged object, as deepMergeJson() merges it; none when either text is
// not an object of that form (or nests deeper than a few dozen levels),
// which the tree merge then takes, with its answers for texts that are not
// JSON or not objects.
std::optional<std::string> mergeCompactJson(std::string_view stored, std::string_view incoming);

}  // namespace strivora::datastore
