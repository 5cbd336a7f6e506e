/*
 * Puts a gate in front of every forwarded call: enter() counts the call, asks the cue of its
 * operation whether it is to fail, and logs it if it changes files. An error from the gate ends
 * the call before the target is reached; otherwise the base class forwards it. Files from
 * createFile() are wrapped so that their appends, syncs and closes pass the same gate. Cues,
 * counters and log are shared by all of these and guarded by one mutex, which is released before
 * the call is forwarded.
 */
#include "platform/fakes/failing_file_manager.h"

#include <cerrno>
#include <utility>

namespace strivora::platform {

namespace {

// The enumerators serve as array indexes, from 0 for kItemKind to 14 for kListFolder. A new one
// needs kFileOperationCount raised with it, or the index runs past the arrays.
std::size_t indexOf(FileOperation operation) { return static_cast<std::size_t>(operation); }

// Only the reading operations are listed, so an operation added later is logged unless it is named
// here.
bool changesFiles(FileOperation operation) {
  switch (operation) {
    case FileOperation::kItemKind:
    case FileOperation::kModificationDate:
    case FileOperation::kIsExcludedFromBackup:
    case FileOperation::kReadFile:
    case FileOperation::kListFolder:
      return false;
    default:
      return true;
  }
}

}  // namespace

// Passes the calls on a file that FailingFileManager created through its cues.
class FailingWritableFile final : public ForwardingWritableFile {
 public:
  FailingWritableFile(FailingFileManager& manager, std::unique_ptr<WritableFile> file, Path path)
      : ForwardingWritableFile(std::move(file)), manager_(manager), path_(std::move(path)) {}

  Result<void> append(std::string_view bytes) override {
    if (auto error = manager_.enter(FileOperation::kAppend, path_)) return *error;
    return ForwardingWritableFile::append(bytes);
  }
  Result<void> sync() override {
    if (auto error = manager_.enter(FileOperation::kSyncFile, path_)) return *error;
    return ForwardingWritableFile::sync();
  }
  Result<void> close() override {
    // On a cued failure the wrapped file's close() is not called; a later close() that meets no
    // cue still reaches it.
    if (auto error = manager_.enter(FileOperation::kCloseFile, path_)) return *error;
    return ForwardingWritableFile::close();
  }

 private:
  FailingFileManager& manager_;
  // The path given at creation. A rename does not update it, so later calls on the file are logged
  // under the old name.
  Path path_;
};

void FailingFileManager::failOn(FileOperation operation, PlatformError error, int afterCalls,
                                bool persistent) {
  std::lock_guard lock(mutex_);
  // The skip count starts now, whatever calls_ already holds: with afterCalls 2, the next two
  // calls pass and the third fails.
  cues_[indexOf(operation)] = Cue{true, afterCalls, persistent, std::move(error)};
}

void FailingFileManager::clearFailures() {
  std::lock_guard lock(mutex_);
  // Disarms every cue but leaves the counters and the log as they are.
  cues_ = {};
}

int FailingFileManager::calls(FileOperation operation) const {
  std::lock_guard lock(mutex_);
  return calls_[indexOf(operation)];
}

std::vector<FileCall> FailingFileManager::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void FailingFileManager::clearRecord() {
  std::lock_guard lock(mutex_);
  // Cues stay armed, with their skip counts as far down as they have come.
  calls_ = {};
  log_.clear();
}

// Call with mutex_ held, since it changes the cue without locking. A cue with callsToSkip 2 goes
// to 1, then 0, and fails on the third call; a one-time cue is then disarmed, while a persistent
// one stays armed at 0 and fails every later call.
std::optional<PlatformError> FailingFileManager::takeFailure(Cue& cue) {
  if (!cue.armed) return std::nullopt;
  if (cue.callsToSkip > 0) {
    --cue.callsToSkip;
    return std::nullopt;
  }
  cue.armed = cue.persistent;
  return cue.error;
}

std::optional<PlatformError> FailingFileManager::enter(FileOperation operation, const Path& path,
                                                       const Path& to) {
  std::lock_guard lock(mutex_);
  ++calls_[indexOf(operation)];
  std::optional<PlatformError> failure = takeFailure(cues_[indexOf(operation)]);
  // Written before the call is forwarded, so the log follows the order in which calls arrive. The
  // flag marks failures made by a cue only; an error from the target itself leaves it false.
  if (changesFiles(operation)) log_.push_back(FileCall{operation, path, to, failure.has_value()});
  return failure;
}

ItemKind FailingFileManager::itemKind(const Path& path) {
  if (enter(FileOperation::kItemKind, path)) return ItemKind::kNone;
  return ForwardingFileManager::itemKind(path);
}

Result<void> FailingFileManager::createFolder(const Path& path) {
  if (auto error = enter(FileOperation::kCreateFolder, path)) return *error;
  return ForwardingFileManager::createFolder(path);
}

Result<void> FailingFileManager::copyFolder(const Path& from, const Path& to) {
  if (auto error = enter(FileOperation::kCopyFolder, from, to)) return *error;
  return ForwardingFileManager::copyFolder(from, to);
}

Result<void> FailingFileManager::removeItem(const Path& path) {
  if (auto error = enter(FileOperation::kRemoveItem, path)) return *error;
  return ForwardingFileManager::removeItem(path);
}

Result<void> FailingFileManager::rename(const Path& from, const Path& to) {
  if (auto error = enter(FileOperation::kRename, from, to)) return *error;
  return ForwardingFileManager::rename(from, to);
}

Result<void> FailingFileManager::syncFolder(const Path& path) {
  if (auto error = enter(FileOperation::kSyncFolder, path)) return *error;
  return ForwardingFileManager::syncFolder(path);
}

Result<FileTime> FailingFileManager::modificationDate(const Path& path) {
  if (auto error = enter(FileOperation::kModificationDate, path)) return *error;
  return ForwardingFileManager::modificationDate(path);
}

Result<void> FailingFileManager::setExcludedFromBackup(const Path& path, bool excluded) {
  if (auto error = enter(FileOperation::kSetExcludedFromBackup, path)) return *error;
  return ForwardingFileManager::setExcludedFromBackup(path, excluded);
}

bool FailingFileManager::isExcludedFromBackup(const Path& path) {
  if (enter(FileOperation::kIsExcludedFromBackup, path)) return false;
  return ForwardingFileManager::isExcludedFromBackup(path);
}

Result<std::string> FailingFileManager::readFile(const Path& path) {
  if (auto error = enter(FileOperation::kReadFile, path)) return *error;
  return ForwardingFileManager::readFile(path);
}

Result<std::unique_ptr<WritableFile>> FailingFileManager::createFile(const Path& path) {
  if (auto error = enter(FileOperation::kCreateFile, path)) return *error;
  Result<std::unique_ptr<WritableFile>> created = ForwardingFileManager::createFile(path);
  // The target's own error goes back as it is, with no file to wrap.
  if (!created.ok()) return created;
  return std::unique_ptr<WritableFile>(
      std::make_unique<FailingWritableFile>(*this, std::move(created).value(), path));
}

Result<std::vector<std::string>> FailingFileManager::listFolder(const Path& path) {
  if (auto error = enter(FileOperation::kListFolder, path)) return *error;
  return ForwardingFileManager::listFolder(path);
}

// This helper and those below build their errors from an errno value, so a cued failure takes the
// form fileError() gives that value.
PlatformError noSuchFileError(const Path& path) {
  return fileError(ENOENT, path, FileAccess::kRead);
}

PlatformError fileExistsError(const Path& path) {
  return fileError(EEXIST, path, FileAccess::kWrite);
}

PlatformError outOfSpaceError(const Path& path) {
  return fileError(ENOSPC, path, FileAccess::kWrite);
}

// The access is left to the caller because permission can be refused for reading as well as for
// writing.
PlatformError noPermissionError(const Path& path, FileAccess access) {
  return fileError(EACCES, path, access);
}

PlatformError ioError(const Path& path, FileAccess access) { return fileError(EIO, path, access); }

}  // namespace strivora::platform
