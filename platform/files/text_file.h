// Detecting the encoding of a file's bytes, and writing UTF-8 text atomically
// and durably through a FileManager, so that a test double sees (and can
// fail) every step.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/file_manager.h"

namespace strivora::platform {

// Foundation's numbers for the encodings that detection can report.
inline constexpr std::uint64_t kEncodingUTF8 = 4;
inline constexpr std::uint64_t kEncodingISOLatin1 = 5;
inline constexpr std::uint64_t kEncodingUTF16 = 10;
inline constexpr std::uint64_t kEncodingUTF32 = 2348810496u;

struct DecodedText {
  // The text as UTF-8 when `encoding` is UTF-8 (a leading byte-order mark
  // removed); for any other encoding the raw bytes, which the store never uses.
  std::string text;
  std::uint64_t encoding = kEncodingUTF8;
};

// Detects the encoding of `bytes`: a UTF-32 or UTF-16 byte-order mark names
// that encoding; a UTF-8 byte-order mark means UTF-8 and is dropped;
// otherwise valid UTF-8 is UTF-8, and anything else ISO Latin 1.
DecodedText detectEncoding(std::string bytes);

// Replaces `path` with `utf8` so that a crash or power loss at any point leaves
// either the old file or the new one: a temporary file in the same folder is
// created exclusively, written, synced, renamed over `path`, and the folder is
// synced. On failure the temporary file is removed and `path` is untouched;
// only a failure of the final folder sync leaves the new content in place
// without the guarantee that it survives a power loss.
[[nodiscard]] Result<void> writeTextFileAtomically(FileManager& files, const Path& path,
                                                   std::string_view utf8);
// The same for a text given as pieces, written one after the other: a writer
// whose text lies in several places in memory writes it without joining it.
[[nodiscard]] Result<void> writeTextFileAtomically(FileManager& files, const Path& path,
                                                   std::span<const std::string_view> pieces);

// True when `name` is a temporary file name that writeTextFileAtomically uses.
bool isAtomicWriteTemporaryName(std::string_view name);

}  // namespace strivora::platform
