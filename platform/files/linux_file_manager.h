// The file manager of the Linux host: FileManager over POSIX calls on the real
// file system, failing through fileError(). Nothing changes after
// construction, so any method may be called from any thread at once. Files it
// creates are opened with O_CLOEXEC, so that no descriptor leaks into children.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files/file_manager.h"
#include "platform/files/posix_file_error.h"

namespace strivora::platform {

// The extended attribute that marks an item as excluded from backups, and the
// value that means "excluded".
inline constexpr char kBackupAttributeName[] = "user.xdg.robots.backup";
inline constexpr char kBackupAttributeExcluded[] = "false";

// No method follows a symbolic link named by the path it is given: a link is
// itemKind() kLink, and reading it, listing it, copying it, syncing it or
// making a folder there fails with ELOOP. With a confining folder (the
// container), no folder on a path below it is followed either: an item
// whose path passes through a link below that folder is kLink, and every
// other method fails on it with ELOOP naming the link, so that nothing
// reaches outside through one. Paths outside the confining folder are
// followed as the system follows them.
class LinuxFileManager final : public FileManager {
 public:
  explicit LinuxFileManager(Path confinedTo = {});
  ~LinuxFileManager() override;
  LinuxFileManager(const LinuxFileManager&) = delete;
  LinuxFileManager& operator=(const LinuxFileManager&) = delete;

  // kNone whenever the item cannot be inspected.
  ItemKind itemKind(const Path& path) override;

  // New folders get mode 0777 less the umask.
  Result<void> createFolder(const Path& path) override;

  // Links inside the folder are copied as links, and copies keep their
  // permission bits. Other kinds of items (sockets, devices, pipes) make
  // the copy fail. On success the folder holding `to` has been synced too.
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

 private:
  // The first folder on `path` (its last part left out) below the confining
  // folder that is a symbolic link; empty when there is none.
  Path linkOnTheWay(const Path& path) const;
  // ELOOP naming that link, or success.
  Result<void> noLinkOnTheWay(const Path& path, FileAccess access) const;

  Path comparable(const Path& path) const;
  // `path` relative to the confining folder; empty when it lies outside, or
  // is that folder.
  Path below(const Path& path) const;
  // Opens `path` with `flags`, never through a final link; below the
  // confining folder the kernel refuses every link on the way too (ELOOP),
  // and any step out of it. -1 with errno set on failure.
  int openNoLinks(const Path& path, int flags) const;

  // The process never changes its working folder; relative paths are taken
  // from the one it had when this was made.
  Path workingFolder_;
  Path confinedTo_;
  std::string confinedAsGiven_;
  int confinedFd_ = -1;  // the confining folder, opened with O_PATH
};

// The whole content of the regular file at `path`, links followed as the
// system follows them, for files outside the container (the application
// package's). Anything else at `path` fails at once, as readFile() does.
Result<std::string> readRegularFileFollowingLinks(const Path& path);

}  // namespace strivora::platform
