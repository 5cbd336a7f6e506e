// The rule by which the store reads its files (the manifest and value files):
// nothing there is no text and no error; a file that cannot be read or is not
// UTF-8 gives an error object naming the key.
#pragma once

#include <optional>
#include <string>

#include "platform/file_manager.h"
#include "platform/value.h"

namespace strivora::datastore {

struct StoreFileRead {
  enum class Outcome { kText, kNoFile, kError };
  Outcome outcome = Outcome::kNoFile;
  std::string text;      // kText
  platform::Object error;  // kError
};

// `key` is named in error objects ("manifest.json" for the manifest).
StoreFileRead readStoreFile(platform::FileManager& files, const platform::Path& path,
                            const platform::Value& key);

}  // namespace strivora::datastore
