// A file manager that passes every call on to another one, and a writable
// file that passes every call on to another file. Decorators and test doubles
// derive from them and override only the calls they change; the calls they
// leave alone keep forwarding.
//
// Thread-safety: as the wrapped file manager (or file); the forwarding itself
// keeps no state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_manager.h"

namespace strivora::platform {

class ForwardingFileManager : public FileManager {
 public:
  // `target` must outlive this file manager.
  explicit ForwardingFileManager(FileManager& target) : target_(target) {}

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

 protected:
  // The wrapped file manager, for calls that bypass this one's overrides.
  FileManager& target() const { return target_; }

 private:
  FileManager& target_;
};

class ForwardingWritableFile : public WritableFile {
 public:
  explicit ForwardingWritableFile(std::unique_ptr<WritableFile> target)
      : target_(std::move(target)) {}

  Result<void> append(std::string_view bytes) override;
  Result<void> sync() override;
  Result<void> close() override;

 protected:
  WritableFile& target() const { return *target_; }

 private:
  std::unique_ptr<WritableFile> target_;
};

}  // namespace strivora::platform
