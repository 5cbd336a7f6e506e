// The file manager of the Linux host: FileManager over POSIX calls on the real
// file system. Every failure is reported through fileError(), so codes follow
// Foundation's file errors and descriptions name the path.
//
// Thread-safety: stateless; any method may be called from any thread at once.
// Files it creates are opened with O_CLOEXEC so that no descriptor leaks into
// child processes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/file_manager.h"

namespace strivora::platform {

// The extended attribute that marks an item as excluded from backups, and the
// value that means "excluded".
inline constexpr char kBackupAttributeName[] = "user.xdg.robots.backup";
inline constexpr char kBackupAttributeExcluded[] = "false";

class LinuxFileManager final : public FileManager {
 public:
  // Follows symbolic links; kNone whenever the item cannot be inspected.
  ItemKind itemKind(const Path& path) override;

  // New folders get mode 0777 less the umask.
  Result<void> createFolder(const Path& path) override;

  // Follows `from` when it is a link to a folder; links inside the folder are
  // copied as links, and copies keep their permission bits. Other kinds of
  // items (sockets, devices, pipes) make the copy fail. On success every
  // copied file and folder, and the folder holding `to`, have been synced.
  Result<void> copyFolder(const Path& from, const Path& to) override;

  // A link is removed, never what it points to.
  Result<void> removeItem(const Path& path) override;

  Result<void> rename(const Path& from, const Path& to) override;
  Result<void> syncFolder(const Path& path) override;

  // st_mtim, to the nanosecond.
  Result<FileTime> modificationDate(const Path& path) override;

  // Sets kBackupAttributeName to kBackupAttributeExcluded, or removes it
  // (removing an absent attribute succeeds). Fails on file systems without
  // user extended attributes.
  Result<void> setExcludedFromBackup(const Path& path, bool excluded) override;
  bool isExcludedFromBackup(const Path& path) override;

  Result<std::string> readFile(const Path& path) override;

  // Mode 0644 less the umask. The file appends with retries over partial
  // writes and interruptions, and syncs with fsync.
  Result<std::unique_ptr<WritableFile>> createFile(const Path& path) override;

  Result<std::vector<std::string>> listFolder(const Path& path) override;
};

}  // namespace strivora::platform
