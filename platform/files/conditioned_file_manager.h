// A file manager whose container can be put into the conditions that a real
// device meets and a desktop never does: data protection while the device is
// locked, and a full disk. The failures are the ones the device's file
// system gives, as the platform's file errors.
//
// While locked, opening a file's contents under the container fails with
// EPERM: reading a file (257), copying a folder that holds files (257 on the
// first file) and creating a file (513); a file that is not there is missing
// as ever. Folders can still be listed, made and removed, files removed,
// renamed and dated.
// While the disk is full, writing file contents (any append of bytes, also to
// a file created before) and making a folder that is not there (also a
// copy's) fail with ENOSPC (640); reading and removing work.
// Paths outside the container (the application package) are never affected.
//
// Thread-safe: the conditions may be switched from any thread while others
// use the file manager; each call meets them as they stand when it checks.
// Files it created must not outlive it.
#pragma once

#include <atomic>

#include "platform/files/forwarding_file_manager.h"

namespace strivora::platform {

class ConditionedFileManager final : public ForwardingFileManager {
 public:
  // `target` must outlive this file manager.
  ConditionedFileManager(FileManager& target, const Path& container);

  void setLocked(bool locked) { locked_.store(locked); }
  void setDiskFull(bool full) { diskFull_.store(full); }
  bool locked() const { return locked_.load(); }
  bool diskFull() const { return diskFull_.load(); }

  Result<void> createFolder(const Path& path) override;
  Result<void> copyFolder(const Path& from, const Path& to) override;
  Result<std::string> readFile(const Path& path) override;
  Result<std::unique_ptr<WritableFile>> createFile(const Path& path) override;

 private:
  bool lockedAt(const Path& path) const { return locked() && underContainer(path); }
  bool fullAt(const Path& path) const { return diskFull() && underContainer(path); }
  bool underContainer(const Path& path) const;

  Path container_;  // absolute and lexically normal
  std::atomic<bool> locked_{false};
  std::atomic<bool> diskFull_{false};
};

}  // namespace strivora::platform
