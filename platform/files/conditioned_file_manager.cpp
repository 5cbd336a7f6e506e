/*
 * Puts a full disk or locked files in front of another file manager: folder creation, copies,
 * reads and file creation are refused with ENOSPC or EPERM while the matching condition holds, and
 * otherwise go on to the wrapped manager. Conditions are asked for at each call, so a change takes
 * effect at the next one. A file created under the container is wrapped as well and shares the
 * manager's disk-full flag, so the disk can fill up while the file is open.
 */
#include "platform/files/conditioned_file_manager.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/files/durable_folder.h"
#include "platform/files/posix_file_error.h"

namespace strivora::platform {

namespace {

// `path` made absolute against the working folder and lexically normal,
// without a trailing separator, so that "c", "./c/" and "/w/c" compare equal.
Path normalised(const Path& path) {
  std::error_code failed;
  Path absolute = std::filesystem::absolute(path, failed);
  // The trailing separator has to go because it would count as an empty last element, and "/w/c/"
  // would then not match the start of "/w/c/x".
  return withoutTrailingSeparator((failed ? path : absolute).lexically_normal());
}

// A file being written while the disk can fill up under it.
class ConditionedWritableFile final : public ForwardingWritableFile {
 public:
  // Keeps a reference to the flag, not its value, so the flag must outlive the file.
  ConditionedWritableFile(std::unique_ptr<WritableFile> target, const std::atomic<bool>& diskFull,
                          Path path)
      : ForwardingWritableFile(std::move(target)), diskFull_(diskFull), path_(std::move(path)) {}

  Result<void> append(std::string_view bytes) override {
    if (!bytes.empty() && diskFull_.load()) return fileError(ENOSPC, path_, FileAccess::kWrite);
    return target().append(bytes);
  }

  Result<void> appendPieces(std::span<const std::string_view> pieces) override {
    // Checked over all pieces before any is written, so a refused call leaves nothing behind; {"",
    // "a"} is refused, {"", ""} passes.
    const bool anyBytes = std::any_of(pieces.begin(), pieces.end(),
                                      [](std::string_view piece) { return !piece.empty(); });
    if (anyBytes && diskFull_.load()) return fileError(ENOSPC, path_, FileAccess::kWrite);
    return target().appendPieces(pieces);
  }

 private:
  const std::atomic<bool>& diskFull_;
  Path path_;
};

// The first file found in the folder `folder` or in a folder below it.
std::optional<Path> firstFileIn(FileManager& files, const Path& folder) {
  Result<std::vector<std::string>> names = files.listFolder(folder);
  // A folder that cannot be listed counts as holding no file.
  if (!names.ok()) return std::nullopt;
  for (const std::string& name : names.value()) {
    const Path item = folder / name;
    const ItemKind kind = files.itemKind(item);
    if (kind == ItemKind::kFile) return item;
    if (kind == ItemKind::kFolder) {
      if (std::optional<Path> found = firstFileIn(files, item)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

ConditionedFileManager::ConditionedFileManager(FileManager& target, const Path& container)
    : ForwardingFileManager(target), container_(normalised(container)) {}

bool ConditionedFileManager::underContainer(const Path& path) const {
  const Path normal = normalised(path);
  // Compares whole path elements: with container "/w/c", both "/w/c" and "/w/c/x" match, but
  // "/w/cd" does not.
  return std::mismatch(container_.begin(), container_.end(), normal.begin(), normal.end()).first ==
         container_.end();
}

Result<void> ConditionedFileManager::createFolder(const Path& path) {
  // A folder that is there already takes no room.
  if (fullAt(path) && target().itemKind(path) == ItemKind::kNone) {
    return fileError(ENOSPC, path, FileAccess::kWrite);
  }
  return target().createFolder(path);
}

Result<void> ConditionedFileManager::copyFolder(const Path& from, const Path& to) {
  if (fullAt(to)) return fileError(ENOSPC, to, FileAccess::kWrite);
  // A locked tree without files can still be copied; otherwise the error names the first file
  // found, not the folder.
  if (std::optional<Path> file = lockedAt(from) ? firstFileIn(target(), from) : std::nullopt) {
    return fileError(EPERM, *file, FileAccess::kRead);
  }
  return target().copyFolder(from, to);
}

Result<std::string> ConditionedFileManager::readFile(const Path& path) {
  // A missing item gets the wrapped manager's own error.
  if (lockedAt(path) && target().itemKind(path) != ItemKind::kNone) {
    return fileError(EPERM, path, FileAccess::kRead);
  }
  return target().readFile(path);
}

Result<std::unique_ptr<WritableFile>> ConditionedFileManager::createFile(const Path& path) {
  // Something already there fails the creation as it always does.
  if (lockedAt(path) && target().itemKind(path) == ItemKind::kNone) {
    return fileError(EPERM, path, FileAccess::kWrite);
  }
  // A full disk does not stop the creation; the first append with bytes fails.
  Result<std::unique_ptr<WritableFile>> created = target().createFile(path);
  if (!created.ok() || !underContainer(path)) return created;
  return std::unique_ptr<WritableFile>(
      std::make_unique<ConditionedWritableFile>(std::move(created).value(), diskFull_, path));
}

}  // namespace strivora::platform
