// Any bytes as a store file: the platform's encoding detection and the
// store's file-reading rule. Checks detection against a UTF-8 validator of
// its own, that text said to be UTF-8 is the file's bytes (less a UTF-8
// byte-order mark), that the rule answers text or the encoding error, and the
// UTF-16 length the inline threshold counts. Value files keep a leading
// UTF-8 mark as the value's own U+FEFF.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "datastore/engine/error_object.h"
#include "datastore/engine/store_files.h"
#include "datastore/engine/text_length.h"
#include "fuzz/fuzz_check.h"
#include "platform/fakes/temporary_folder.h"
#include "platform/files/linux_file_manager.h"
#include "platform/files/text_file.h"

namespace {

using strivora::fuzz::require;
namespace platform = strivora::platform;
namespace datastore = strivora::datastore;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool hasUnicodeMark(std::string_view bytes) {
  using namespace std::string_view_literals;
  for (std::string_view mark : {"\x00\x00\xFE\xFF"sv, "\xFF\xFE"sv, "\xFE\xFF"sv}) {
    if (bytes.substr(0, mark.size()) == mark) return true;
  }
  return false;
}

// Strict UTF-8, decoded character by character: a reference for the
// platform's vectorised check. Overlong forms, surrogates, code points past
// U+10FFFF and truncated sequences are ill-formed.
bool isWellFormedUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC0 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF8 ? 4
                                             : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// UTF-16 code units of valid UTF-8, decoded character by character.
std::size_t countUtf16Units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

void checkDetection(const std::string& bytes, const platform::DecodedText& decoded) {
  const bool valid = isWellFormedUtf8(bytes);
  if (hasUnicodeMark(bytes)) {
    require(decoded.encoding != platform::kEncodingUTF8, "a UTF-16 or UTF-32 mark is not UTF-8");
    return;
  }
  require((decoded.encoding == platform::kEncodingUTF8) == valid, "UTF-8 exactly when valid");
  if (!valid) {
    require(decoded.encoding == platform::kEncodingISOLatin1, "anything else is ISO Latin 1");
    return;
  }
  const bool marked = bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark;
  require(decoded.text == (marked ? bytes.substr(kUtf8Mark.size()) : bytes),
          "UTF-8 text is the bytes, less a UTF-8 mark");
  require(datastore::utf16Length(decoded.text) == countUtf16Units(decoded.text), "UTF-16 length");
}

void checkReadRule(const platform::Path& file, const std::string& bytes,
                   const platform::DecodedText& decoded, datastore::LeadingMark mark) {
  static platform::LinuxFileManager files;
  const datastore::StoreFileRead read = datastore::readStoreFile(files, file, "k", mark);
  if (decoded.encoding == platform::kEncodingUTF8) {
    const std::string& text = mark == datastore::LeadingMark::kKeep ? bytes : decoded.text;
    require(read.outcome == datastore::StoreFileRead::Outcome::kText && read.text == text,
            "a UTF-8 file reads as its text; a value file as all of its bytes");
    return;
  }
  const std::string message =
      std::string(datastore::messages::kIncorrectEncoding) + std::to_string(decoded.encoding);
  const platform::Object error = datastore::toErrorObject(read.error);
  const platform::Value* text = error.find("message");
  const platform::Value* key = error.find("key");
  require(read.outcome == datastore::StoreFileRead::Outcome::kError && text &&
              *text == platform::Value(message) && key && *key == platform::Value("k"),
          "any other encoding is the encoding error naming the key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::fakes::TemporaryFolder folder;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const platform::DecodedText decoded = platform::detectEncoding(bytes);
  checkDetection(bytes, decoded);
  const platform::Path file = folder.write("value", bytes);
  checkReadRule(file, bytes, decoded, datastore::LeadingMark::kDrop);
  checkReadRule(file, bytes, decoded, datastore::LeadingMark::kKeep);
  return 0;
}
