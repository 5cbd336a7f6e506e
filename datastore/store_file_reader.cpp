/*
 * Makes a single read attempt and sorts its result into text, absence or an error object; the read
 * error is tested before the encoding, and the text is moved out once both have passed.
 */
#include "datastore/store_file_reader.h"

#include "datastore/error_object.h"
#include "platform/text_file.h"

namespace strivora::datastore {

StoreFileRead readStoreFile(platform::FileManager& files, const platform::Path& path,
                            const platform::Value& key) {
  StoreFileRead read;
  // One read instead of a look then a read: a missing file is the read's own
  // "no such file".
  platform::Result<platform::DecodedText> decoded = platform::readTextFile(files, path);
  if (!decoded.ok()) {
    // The error code alone does not settle absence: itemKind must also find nothing at the path.
    // If something is there after all, the outcome is kError, so callers do not mistake it for a
    // missing file.
    if (decoded.error().code == platform::kFileNoSuchFile &&
        files.itemKind(path) == platform::ItemKind::kNone) {
      read.outcome = StoreFileRead::Outcome::kNoFile;
      return read;
    }
    read.outcome = StoreFileRead::Outcome::kError;
    read.error = makeErrorObject(messages::kReadFailed, decoded.error().description, key);
    return read;
  }
  if (decoded.value().encoding != platform::kEncodingUTF8) {
    read.outcome = StoreFileRead::Outcome::kError;
    read.error = makeErrorObject(messages::kIncorrectEncoding,
                                 std::to_string(decoded.value().encoding), key);
    return read;
  }
  read.outcome = StoreFileRead::Outcome::kText;
  read.text = std::move(decoded.value().text);
  return read;
}

}  // namespace strivora::datastore
