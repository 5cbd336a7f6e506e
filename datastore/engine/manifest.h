// The manifest: the store's index of keys, held in memory as a map from key
// to its inline value or to the null marker (the value lives in the key's
// value file), and stored as one compact JSON object. The map keeps each
// entry as the JSON text it is written as (see ManifestMap).
//
// Not thread-safe: a manifest belongs to one store and is only touched from
// the store queue.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "datastore/engine/manifest_map.h"
#include "platform/base/result.h"

namespace strivora::datastore {

using Manifest = ManifestMap;

// A manifest read from its text, or why the text is not one (a parser
// error, or the kind of JSON value found instead of an object).
using ParsedManifest = platform::Result<Manifest, std::string>;

// Parses a manifest text in one pass. A text that is not a JSON object fails.
// Members whose value is neither text nor null are not entries of the store
// and are left out; duplicate members: the last one wins.
ParsedManifest parseManifest(std::string_view text);

// The same for a text the manifest may keep: a text written as the platform's
// JSON writer writes a manifest (compact, its escapes) becomes the memory of
// the map's entries, uncopied; members escaped otherwise are written again
// as the writer would. Any other text is read as parseManifest() reads it.
// `knownUtf8`: the caller has checked that the text is UTF-8.
ParsedManifest parseManifestText(std::string text, bool knownUtf8 = false);

// The compact JSON text of the manifest, built in one buffer.
std::string serializeManifest(const Manifest& manifest);

// The same, written into `buffer` and answered as a view of it. The buffer
// may be left longer than the text: kept from one write to the next, it
// costs no new memory and no clearing.
std::string_view serializeManifestInto(const Manifest& manifest, std::string& buffer);

}  // namespace strivora::datastore
