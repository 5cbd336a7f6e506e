// The rule by which the store reads its files (the manifest and value files):
// nothing there is no text and no error; a file that cannot be read or is not
// UTF-8 gives an error naming the key.
#pragma once

#include <optional>
#include <string>

#include "datastore/engine/store_error.h"
#include "platform/files/file_manager.h"

namespace strivora::datastore {

struct StoreFileRead {
  enum class Outcome { kText, kNoFile, kError };
  Outcome outcome = Outcome::kNoFile;
  std::string text = {};                          // kText
  StoreError error{StoreErrorKind::kReadFailed};  // kError: kReadFailed or kIncorrectEncoding
};

// What a leading UTF-8 byte-order mark is. The platform's detection drops it,
// which suits the manifest. Value files hold the value's UTF-8 and nothing
// else (the store never writes a mark), so there the bytes EF BB BF are the
// value's own leading U+FEFF and are kept.
enum class LeadingMark { kDrop, kKeep };

// `key` is named in errors ("manifest.json" for the manifest).
StoreFileRead readStoreFile(platform::FileManager& files, const platform::Path& path,
                            std::string_view key, LeadingMark mark = LeadingMark::kDrop);

}  // namespace strivora::datastore
