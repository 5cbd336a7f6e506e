// A manifest's text built member by member with the platform's JSON string
// writer, for tests that check the store's own writer against it.
#pragma once

#include <string>

#include "datastore/engine/manifest_map.h"
#include "platform/base/json.h"

namespace strivora::datastore {

// The manifest text of `map` as the platform writer writes each key and
// entry, in the map's order.
inline std::string writtenByHand(const ManifestMap& map) {
  std::string text = "{";
  for (const auto& [key, entry] : map) {
    if (text.size() > 1) text += ',';
    platform::appendJsonString(text, key);
    text += ':';
    if (entry) {
      platform::appendJsonString(text, *entry);
    } else {
      text += "null";
    }
  }
  return text + '}';
}

}  // namespace strivora::datastore
