/*
 * Hands each call to the wrapped object with its arguments unchanged and returns that object's
 * result as it is, errors included. The file manager works through a reference it does not own,
 * while the writable file owns its target, which must not be null.
 */
#include "platform/files/forwarding_file_manager.h"

namespace strivora::platform {

ItemKind ForwardingFileManager::itemKind(const Path& path) { return target_.itemKind(path); }

Result<void> ForwardingFileManager::createFolder(const Path& path) {
  return target_.createFolder(path);
}

Result<void> ForwardingFileManager::copyFolder(const Path& from, const Path& to) {
  return target_.copyFolder(from, to);
}

Result<void> ForwardingFileManager::removeItem(const Path& path) {
  return target_.removeItem(path);
}

Result<void> ForwardingFileManager::rename(const Path& from, const Path& to) {
  return target_.rename(from, to);
}

Result<void> ForwardingFileManager::syncFolder(const Path& path) {
  return target_.syncFolder(path);
}

Result<FileTime> ForwardingFileManager::modificationDate(const Path& path) {
  return target_.modificationDate(path);
}

Result<void> ForwardingFileManager::setExcludedFromBackup(const Path& path, bool excluded) {
  return target_.setExcludedFromBackup(path, excluded);
}

bool ForwardingFileManager::isExcludedFromBackup(const Path& path) {
  return target_.isExcludedFromBackup(path);
}

Result<std::string> ForwardingFileManager::readFile(const Path& path) {
  return target_.readFile(path);
}

// The caller gets the target's own file, so later writes do not pass through this class; a
// subclass that wants to see them has to wrap the file itself.
Result<std::unique_ptr<WritableFile>> ForwardingFileManager::createFile(const Path& path) {
  return target_.createFile(path);
}

Result<std::vector<std::string>> ForwardingFileManager::listFolder(const Path& path) {
  return target_.listFolder(path);
}

// Pieces arrive here too: appendPieces is not overridden, so the base class calls append once per
// piece.
Result<void> ForwardingWritableFile::append(std::string_view bytes) {
  return target_->append(bytes);
}

Result<void> ForwardingWritableFile::sync() { return target_->sync(); }

Result<void> ForwardingWritableFile::close() { return target_->close(); }

}  // namespace strivora::platform
