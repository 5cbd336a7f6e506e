#include "platform/files/text_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/base/utf8.h"
#include "platform/files/durable_folder.h"
#include "platform/files/temporary_items.h"

namespace strivora::platform {
namespace {

using namespace std::string_view_literals;

// The byte-order marks that name an encoding. A UTF-32 little-endian mark
// starts with the UTF-16 little-endian one, so UTF-32 comes first.
constexpr std::pair<std::string_view, std::uint64_t> kByteOrderMarks[] = {
    {"\x00\x00\xFE\xFF"sv, kEncodingUTF32},
    {"\xFF\xFE\x00\x00"sv, kEncodingUTF32},
    {"\xFE\xFF"sv, kEncodingUTF16},
    {"\xFF\xFE"sv, kEncodingUTF16},
};
constexpr std::string_view kUTF8Mark = "\xEF\xBB\xBF"sv;

// Names look like ".manifest.json.tmp-4711-2a": the target's name, then the
// process id and a per-process counter in hexadecimal. Hidden, so that a
// leftover does not look like a store file.
constexpr std::string_view kTemporaryMarker = ".tmp-";

std::string temporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "%ld-%x", static_cast<long>(::getpid()),
                counter.fetch_add(1, std::memory_order_relaxed));
  return "." + name + std::string(kTemporaryMarker) + suffix;
}

// Not empty, and every character one of `accepted`.
bool isAll(std::string_view text, std::string_view accepted) {
  return !text.empty() && text.find_first_not_of(accepted) == std::string_view::npos;
}

// How often a new name is tried when the temporary file already exists (a
// leftover of an earlier process that had the same process id).
constexpr int kCreateAttempts = 8;

// Creates a new temporary file for `target` and says its path in `path`.
Result<std::unique_ptr<WritableFile>> createTemporaryFile(FileManager& files, const Path& target,
                                                          Path& path) {
  for (int attempt = 1;; ++attempt) {
    path = target.parent_path() / temporaryName(target.filename().string());
    Result<std::unique_ptr<WritableFile>> created = files.createFile(path);
    if (created.ok() || created.error().code != kFileWriteFileExists ||
        attempt == kCreateAttempts) {
      return created;
    }
  }
}

}  // namespace

DecodedText detectEncoding(std::string bytes) {
  const std::string_view view(bytes);
  for (const auto& [mark, encoding] : kByteOrderMarks) {
    if (view.starts_with(mark)) return {std::move(bytes), encoding};
  }
  // The text of a UTF-8 result is always well-formed UTF-8, so a UTF-8 mark
  // followed by ill-formed bytes falls through to ISO Latin 1 with the mark.
  if (view.starts_with(kUTF8Mark) && isValidUtf8(view.substr(kUTF8Mark.size()))) {
    return {bytes.substr(kUTF8Mark.size()), kEncodingUTF8};
  }
  if (isValidUtf8(view)) return {std::move(bytes), kEncodingUTF8};
  return {std::move(bytes), kEncodingISOLatin1};
}

Result<void> writeTextFileAtomically(FileManager& files, const Path& path, std::string_view utf8) {
  return writeTextFileAtomically(files, path, std::span<const std::string_view>(&utf8, 1));
}

Result<void> writeTextFileAtomically(FileManager& files, const Path& path,
                                     std::span<const std::string_view> pieces) {
  {
    // No exit at once between the temporary file's making and its end.
    const TemporaryItemScope scope;
    Path temporaryPath;
    Result<std::unique_ptr<WritableFile>> file = createTemporaryFile(files, path, temporaryPath);
    if (!file.ok()) return file.error();
    Result<void> written = file.value()->appendPieces(pieces);
    if (written.ok()) written = file.value()->sync();
    Result<void> closed = file.value()->close();  // also after a failure
    if (written.ok()) written = closed;
    file.value().reset();
    if (written.ok()) written = files.rename(temporaryPath, path);
    if (!written.ok()) {
      (void)files.removeItem(temporaryPath);  // best effort; the error to report is `written`
      return written;
    }
  }
  return files.syncFolder(folderHolding(path));
}

bool isAtomicWriteTemporaryName(std::string_view name) {
  const std::size_t marker = name.rfind(kTemporaryMarker);
  // A leading dot and at least one character of the target's name.
  if (marker == std::string_view::npos || marker < 2 || name.front() != '.') return false;
  const std::string_view suffix = name.substr(marker + kTemporaryMarker.size());
  const std::size_t dash = suffix.find('-');
  return dash != std::string_view::npos && isAll(suffix.substr(0, dash), "0123456789") &&
         isAll(suffix.substr(dash + 1), "0123456789abcdef");
}

}  // namespace strivora::platform
