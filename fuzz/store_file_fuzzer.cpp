// Any bytes as a store file: the platform's encoding detection and the
// store's file-reading rule. Checks detection against an independent UTF-8
// validator, that text said to be UTF-8 is the file's bytes (less a UTF-8
// byte-order mark), that the rule answers text or the encoding error, and the
// UTF-16 length the inline threshold counts.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "datastore/error_object.h"
#include "datastore/store_file_reader.h"
#include "datastore/text_length.h"
#include "fuzz/fuzz_check.h"
#include "platform/fakes/temporary_folder.h"
#include "platform/linux_file_manager.h"
#include "platform/text_file.h"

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
  const bool valid = simdjson::validate_utf8(bytes.data(), bytes.size());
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

void checkReadRule(const platform::Path& file, const platform::DecodedText& decoded) {
  static platform::LinuxFileManager files;
  const datastore::StoreFileRead read = datastore::readStoreFile(files, file, platform::Value("k"));
  if (decoded.encoding == platform::kEncodingUTF8) {
    require(read.outcome == datastore::StoreFileRead::Outcome::kText && read.text == decoded.text,
            "a UTF-8 file reads as its text");
    return;
  }
  const std::string message =
      std::string(datastore::messages::kIncorrectEncoding) + std::to_string(decoded.encoding);
  const platform::Value* text = read.error.find("message");
  const platform::Value* key = read.error.find("key");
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
  checkReadRule(file, decoded);
  return 0;
}
