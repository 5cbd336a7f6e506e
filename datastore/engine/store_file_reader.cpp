/*
 * Reads a store file's bytes once, tells a missing file from a failed read, and accepts the
 * content only when the platform detects it as UTF-8. The outcome says which other member of the
 * result to use.
 */
#include "datastore/engine/store_file_reader.h"

#include "platform/files/text_file.h"

namespace strivora::datastore {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

StoreFileRead readStoreFile(platform::FileManager& files, const platform::Path& path,
                            std::string_view key, LeadingMark mark) {
  using Outcome = StoreFileRead::Outcome;
  // One read instead of a look then a read: a missing file is the read's own
  // "no such file".
  platform::Result<std::string> bytes = files.readFile(path);
  if (!bytes.ok()) {
    // The error code alone is not enough: if something still sits at the path, this is a read
    // error, so the caller does not take the file for absent.
    if (bytes.error().code == platform::kFileNoSuchFile &&
        files.itemKind(path) == platform::ItemKind::kNone) {
      return {.outcome = Outcome::kNoFile};
    }
    return {.outcome = Outcome::kError,
            .error = {.kind = StoreErrorKind::kReadFailed,
                      .key = std::string(key),
                      .platformError = bytes.error()}};
  }
  // This must come before the bytes are moved into the detection, which drops the mark.
  const bool keepMark =
      mark == LeadingMark::kKeep && bytes.value().compare(0, kUtf8Mark.size(), kUtf8Mark) == 0;
  platform::DecodedText decoded = platform::detectEncoding(std::move(bytes).value());
  if (decoded.encoding != platform::kEncodingUTF8) {
    return {.outcome = Outcome::kError,
            .error = {.kind = StoreErrorKind::kIncorrectEncoding,
                      .key = std::string(key),
                      .encoding = decoded.encoding}};
  }
  StoreFileRead read{.outcome = Outcome::kText, .text = std::move(decoded.text)};
  if (keepMark) read.text.insert(0, kUtf8Mark);
  return read;
}

}  // namespace strivora::datastore
