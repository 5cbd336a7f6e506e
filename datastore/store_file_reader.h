// The rule by which the store reads its files (the manifest and value files):
// nothing there is no text and no error; a file that cannot be read or is not
// UTF-8 gives an error object naming the key.
#pragma once

#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/files/file_manager.h"

namespace strivora::datastore {

struct StoreFileRead {
  enum class Outcome { kText, kNoFile, kError };
  Outcome outcome = Outcome::kNoFile;
  std::string text;        // kText
  platform::Object error;  // kError
};

// What a leading UTF-8 byte-order mark is. The platform's detection drops it,
// which suits the manifest. Value files hold the value's UTF-8 and nothing
// else (the store never writes a mark), so there the bytes EF BB BF are the
// value's own leading U+FEFF and are kept.
enum class LeadingMark { kDrop, kKeep };

// `key` is named in error objects ("manifest.json" for the manifest).
StoreFileRead readStoreFile(platform::FileManager& files, const platform::Path& path,
                            const platform::Value& key, LeadingMark mark = LeadingMark::kDrop);

}  // namespace strivora::datastore
