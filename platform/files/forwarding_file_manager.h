// A file manager, and a writable file, that pass every call on to another
// one: decorators and test doubles override only the calls they change.
// Thread-safety: as the wrapped file manager (or file); forwarding keeps no
// state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_manager.h"

namespace strivora::platform {

class ForwardingFileManager : public FileManager {
 public:
  // `target` must outlive this file manager.
  explicit ForwardingFileManager(FileManager& target) : target_(target) {}

  ItemKind itemKind(const Path& path) override { return target_.itemKind(path); }
  Result<void> createFolder(const Path& path) override { return target_.createFolder(path); }
  Result<void> copyFolder(const Path& from, const Path& to) override {
    return target_.copyFolder(from, to);
  }
  Result<void> removeItem(const Path& path) override { return target_.removeItem(path); }
  Result<void> rename(const Path& from, const Path& to) override {
    return target_.rename(from, to);
  }
  Result<void> syncFolder(const Path& path) override { return target_.syncFolder(path); }
  Result<FileTime> modificationDate(const Path& path) override {
    return target_.modificationDate(path);
  }
  Result<void> setExcludedFromBackup(const Path& path, bool excluded) override {
    return target_.setExcludedFromBackup(path, excluded);
  }
  bool isExcludedFromBackup(const Path& path) override {
    return target_.isExcludedFromBackup(path);
  }
  Result<std::string> readFile(const Path& path) override { return target_.readFile(path); }
  Result<std::unique_ptr<WritableFile>> createFile(const Path& path) override {
    return target_.createFile(path);
  }
  Result<std::vector<std::string>> listFolder(const Path& path) override {
    return target_.listFolder(path);
  }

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

  Result<void> append(std::string_view bytes) override { return target_->append(bytes); }
  Result<void> sync() override { return target_->sync(); }
  Result<void> close() override { return target_->close(); }

 protected:
  WritableFile& target() const { return *target_; }

 private:
  std::unique_ptr<WritableFile> target_;
};

}  // namespace strivora::platform
