// The file operations the store needs, as the device's file manager offers
// them, reduced to primitives so that the atomic write above them and every
// step of it can be observed and failed by a test double.
//
// Implementations must be safe to call from several threads at once (the store
// queue and the thread that creates a store). A failure leaves the file system
// as it was, except where a method says otherwise. Failures carry Foundation's
// file-error code and a description naming the path.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/path.h"
#include "platform/base/result.h"

namespace strivora::platform {

using FileTime = std::chrono::system_clock::time_point;

// kLink: a symbolic link, or an item that is reached only through one (see
// LinuxFileManager); links are never followed.
enum class ItemKind { kNone, kFile, kFolder, kLink, kOther };

// A file being written. Data is durable only once sync() succeeded.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  [[nodiscard]] virtual Result<void> append(std::string_view bytes) = 0;
  // Appends `pieces` one after the other, with the result of appending each
  // in turn; a file may hand many to the system in one call. This one
  // appends them one by one, so a file that changes append() sees each.
  [[nodiscard]] virtual Result<void> appendPieces(std::span<const std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
      if (Result<void> appended = append(piece); !appended) return appended;
    }
    return {};
  }
  [[nodiscard]] virtual Result<void> sync() = 0;
  // Closing also happens on destruction; calling it reports the error.
  [[nodiscard]] virtual Result<void> close() = 0;
};

class FileManager {
 public:
  virtual ~FileManager() = default;

  // What is at `path`: kNone for nothing, kLink for a link, dangling or not.
  virtual ItemKind itemKind(const Path& path) = 0;

  // Creates `path` and any missing parents. An existing folder is success;
  // an existing file fails with kFileWriteFileExists.
  [[nodiscard]] virtual Result<void> createFolder(const Path& path) = 0;

  // Copies the folder `from`, with everything in it, to `to`, durably: on
  // success every copied file and folder has been synced. Fails with
  // kFileWriteFileExists when `to` exists, and with kFileNoSuchFile when
  // `from` or the folder that would hold `to` is missing. On failure whatever
  // was copied so far is removed again (best-effort).
  [[nodiscard]] virtual Result<void> copyFolder(const Path& from, const Path& to) = 0;

  // Removes a file, or a folder with everything in it. Fails with
  // kFileNoSuchFile when nothing is there. A failure part-way through can
  // leave some of a folder's content removed.
  [[nodiscard]] virtual Result<void> removeItem(const Path& path) = 0;

  // Renames `from` to `to`, replacing a file (or an empty folder) at `to`.
  [[nodiscard]] virtual Result<void> rename(const Path& from, const Path& to) = 0;

  // Makes the folder's entries (creations, renames, removals) durable.
  [[nodiscard]] virtual Result<void> syncFolder(const Path& path) = 0;

  [[nodiscard]] virtual Result<FileTime> modificationDate(const Path& path) = 0;

  // Marks the item as excluded from backups (true) or clears the mark (false).
  [[nodiscard]] virtual Result<void> setExcludedFromBackup(const Path& path, bool excluded) = 0;

  virtual bool isExcludedFromBackup(const Path& path) = 0;

  // The whole content of a regular file, as bytes. Anything else at `path` (a
  // link, a folder, a pipe, a device) fails at once with a read error,
  // without waiting for a writer or reading a device.
  [[nodiscard]] virtual Result<std::string> readFile(const Path& path) = 0;

  // Creates a new file for writing; fails with kFileWriteFileExists when
  // anything exists at `path`.
  [[nodiscard]] virtual Result<std::unique_ptr<WritableFile>> createFile(const Path& path) = 0;

  // The names of the entries of a folder, in no defined order.
  [[nodiscard]] virtual Result<std::vector<std::string>> listFolder(const Path& path) = 0;
};

}  // namespace strivora::platform
