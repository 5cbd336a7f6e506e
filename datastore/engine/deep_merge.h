// The deep merge of an incoming JSON object into a stored one, working on the
// two values the JSON reader makes of them and writing the merged compact
// JSON text straight out. Member by member of the incoming object: two
// objects merge recursively; anything else (lists, null, plain values, an
// object over a non-object) replaces the stored member whole. Stored members
// the incoming object does not name stay. Every JSON text is taken: numbers
// that neither a 64-bit integer nor a double holds are written back as they
// were written. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/json.h"

namespace strivora::datastore {

struct MergeResult {
  enum class Outcome {
    kMerged,           // `text` holds the merged object
    kIncomingInvalid,  // the incoming text is not JSON: `parseError`
    kStoredInvalid,    // the stored text is not JSON: `parseError`
    kNotObjects,       // valid JSON, but not both objects: `problem`
  };
  Outcome outcome = Outcome::kMerged;
  std::string text = {};
  platform::JsonParseError parseError = {};
  std::string problem = {};
};

// An incoming empty list over a stored object leaves the object as it was
// (and gives its compact text); any other pair that is not two objects is
// kNotObjects.
MergeResult deepMergeJson(std::string_view stored, std::string_view incoming);

}  // namespace strivora::datastore
