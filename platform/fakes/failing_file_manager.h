// A test double that forwards every call to a real FileManager and fails
// chosen calls on cue, so that tests can stop the store at any step of a file
// operation and check what the failure left behind. It counts the calls of
// each kind and logs the paths of every call that changes (or syncs) the file
// system, so that a test can also assert what was not touched.
//
// Thread-safety: all methods may be called from several threads at once; the
// forwarded calls run outside the lock. Files it creates must not outlive it.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/files/forwarding_file_manager.h"
#include "platform/files/posix_file_error.h"

namespace strivora::platform {

// Every call a FailingFileManager can fail. kAppend, kSyncFile and kCloseFile
// are the calls on the WritableFile that createFile returned.
enum class FileOperation {
  kItemKind,
  kCreateFolder,
  kCopyFolder,
  kRemoveItem,
  kRename,
  kSyncFolder,
  kModificationDate,
  kSetExcludedFromBackup,
  kIsExcludedFromBackup,
  kReadFile,
  kCreateFile,
  kAppend,
  kSyncFile,
  kCloseFile,
  kListFolder,
};
inline constexpr std::size_t kFileOperationCount = 15;

// One logged call: its kind, the path acted on, the second path of a copy or
// rename, and whether the double failed it.
struct FileCall {
  FileOperation operation;
  Path path;
  Path to;
  bool failed = false;
};

class FailingFileManager final : public ForwardingFileManager {
 public:
  explicit FailingFileManager(FileManager& target) : ForwardingFileManager(target) {}

  // Fails the (afterCalls + 1)-th call of `operation` from now with `error`;
  // with `persistent`, that call and every later one. A call that fails does
  // nothing. Calls without a Result fail by answering "cannot tell": itemKind
  // kNone, isExcludedFromBackup false. Replaces an
  // earlier cue for the same operation.
  void failOn(FileOperation operation, PlatformError error, int afterCalls = 0,
              bool persistent = false);
  void clearFailures();

  // Calls of `operation` since construction or clearRecord(), failed ones too.
  int calls(FileOperation operation) const;
  // The calls that change or sync the file system, in order.
  std::vector<FileCall> log() const;
  void clearRecord();

  ItemKind itemKind(const Path& path) override;
  Result<void> createFolder(const Path& path) override;
  Result<void> copyFolder(const Path& from, const Path& to) override;
  Result<void> removeItem(const Path& path) override;
  Result<void> rename(const Path& from, const Path& to) override;
  Result<void> syncFolder(const Path& path) override;
  Result<FileTime> modificationDate(const Path& path) override;
  Result<void> setExcludedFromBackup(const Path& path, bool excluded) override;
  bool isExcludedFromBackup(const Path& path) override;
  Result<std::string> readFile(const Path& path) override;
  Result<std::unique_ptr<WritableFile>> createFile(const Path& path) override;
  Result<std::vector<std::string>> listFolder(const Path& path) override;

 private:
  friend class FailingWritableFile;

  struct Cue {
    bool armed = false;
    int callsToSkip = 0;
    bool persistent = false;
    PlatformError error;
  };

  // Counts and logs a call of `operation`; the error when it is to fail.
  std::optional<PlatformError> enter(FileOperation operation, const Path& path,
                                     const Path& to = {});
  static std::optional<PlatformError> takeFailure(Cue& cue);

  mutable std::mutex mutex_;
  std::array<Cue, kFileOperationCount> cues_;
  std::array<int, kFileOperationCount> calls_{};
  std::vector<FileCall> log_;
};

// Common errors to fail calls with, as the Linux file manager reports them.
PlatformError noSuchFileError(const Path& path);
PlatformError fileExistsError(const Path& path);
PlatformError outOfSpaceError(const Path& path);
PlatformError noPermissionError(const Path& path, FileAccess access = FileAccess::kWrite);
PlatformError ioError(const Path& path, FileAccess access = FileAccess::kWrite);

}  // namespace strivora::platform
