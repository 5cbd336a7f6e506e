#include "platform/files/linux_file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/files/durable_folder.h"
#include "platform/files/posix_file_error.h"

namespace strivora::platform {
namespace {

constexpr FileAccess kRead = FileAccess::kRead;
constexpr FileAccess kWrite = FileAccess::kWrite;

// Owns a file descriptor and closes it when dropped.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; returns errno, or 0 on success.
  int close() {
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

int openRetrying(const Path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of `bytes`, going on after partial writes and interruptions.
Result<void> writeAll(int fd, std::string_view bytes, const Path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fileError(errno, path, kWrite);
    if (written == 0) return fileError(EIO, path, kWrite);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// How many pieces one writev() takes at most (the system's IOV_MAX).
constexpr std::size_t kMostPiecesAtOnce = 1024;

// Writes `pieces` one after the other, as many at a time as writev() takes,
// going on after partial writes and interruptions: a text that lies in
// many places in memory costs a few system calls, not one per piece.
Result<void> writeAllPieces(int fd, std::span<const std::string_view> pieces, const Path& path) {
  std::array<iovec, kMostPiecesAtOnce> vectors;
  std::size_t first = 0;  // the first vector not yet written
  std::size_t count = 0;
  for (;;) {
    if (first == count) {
      first = 0;
      count = 0;
      for (; !pieces.empty() && count < vectors.size(); pieces = pieces.subspan(1)) {
        if (pieces.front().empty()) continue;
        vectors[count++] = iovec{const_cast<char*>(pieces.front().data()), pieces.front().size()};
      }
      if (count == 0) return {};
    }
    const ssize_t written = ::writev(fd, &vectors[first], static_cast<int>(count - first));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fileError(errno, path, kWrite);
    if (written == 0) return fileError(EIO, path, kWrite);
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      iovec& vector = vectors[first];
      if (left < vector.iov_len) {
        vector.iov_base = static_cast<char*>(vector.iov_base) + left;
        vector.iov_len -= left;
        break;
      }
      left -= vector.iov_len;
      ++first;
    }
  }
}

Result<void> syncDescriptor(int fd, const Path& path) {
  if (::fsync(fd) != 0) return fileError(errno, path, kWrite);
  return {};
}

Result<void> syncFolderAt(const Path& path) {
  Descriptor folder(openRetrying(path, O_RDONLY | O_DIRECTORY));
  if (!folder.valid()) return fileError(errno, path, kWrite);
  Result<void> synced = syncDescriptor(folder.get(), path);
  if (!synced.ok()) return synced;
  if (const int error = folder.close()) return fileError(error, path, kWrite);
  return {};
}

// "a/b/" names the same folder as "a/b"; the parent is that of "a/b".
Path withoutTrailingSeparator(const Path& path) {
  if (path.has_filename() || !path.has_relative_path()) return path;
  return path.parent_path();
}

// True when `inner` would lie inside the folder `outer` (or be it), so that
// copying `outer` to `inner` would never end.
bool isWithin(const Path& inner, const Path& outer) {
  std::error_code folderError;
  std::error_code itemError;
  const Path folder =
      std::filesystem::weakly_canonical(withoutTrailingSeparator(outer), folderError);
  const Path item = std::filesystem::weakly_canonical(withoutTrailingSeparator(inner), itemError);
  if (folderError || itemError) return false;
  auto [folderEnd, itemAt] = std::mismatch(folder.begin(), folder.end(), item.begin(), item.end());
  return folderEnd == folder.end();
}

bool isFolder(const Path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<void> makeFolders(const Path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  const int error = errno;
  if (error == EEXIST) return isFolder(path) ? Result<void>() : fileError(error, path, kWrite);
  const Path parent = path.parent_path();
  if (error != ENOENT || parent.empty() || parent == path) return fileError(error, path, kWrite);
  Result<void> madeParent = makeFolders(parent);
  if (!madeParent.ok()) return madeParent;
  if (::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && isFolder(path))) return {};
  return fileError(errno, path, kWrite);
}

Result<std::vector<std::string>> folderEntries(const Path& path) {
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return fileError(errno, path, kRead);
  std::vector<std::string> names;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  if (error != 0) return fileError(error, path, kRead);
  return names;
}

// Copies the content of the open file `source` to a new file `to`, synced.
Result<void> copyFileContent(int source, const Path& from, const Path& to, mode_t mode) {
  Descriptor target(openRetrying(to, O_WRONLY | O_CREAT | O_EXCL, mode & 0777));
  if (!target.valid()) return fileError(errno, to, kWrite);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(source, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fileError(errno, from, kRead);
    if (count == 0) break;
    Result<void> written =
        writeAll(target.get(), std::string_view(buffer, static_cast<std::size_t>(count)), to);
    if (!written.ok()) return written;
  }
  // The copy keeps the source's dates, as the device's copy does: the
  // migration compares manifests by their modification dates.
  struct stat info;
  if (::fstat(source, &info) == 0) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(target.get(), times) != 0) return fileError(errno, to, kWrite);
  }
  Result<void> synced = syncDescriptor(target.get(), to);
  if (!synced.ok()) return synced;
  if (const int error = target.close()) return fileError(error, to, kWrite);
  return {};
}

Result<void> copyFile(const Path& from, const Path& to, mode_t mode) {
  Descriptor source(openRetrying(from, O_RDONLY | O_NOFOLLOW));
  if (!source.valid()) return fileError(errno, from, kRead);
  return copyFileContent(source.get(), from, to, mode);
}

Result<void> copyLink(const Path& from, const Path& to) {
  std::error_code error;
  const Path target = std::filesystem::read_symlink(from, error);
  if (error) return fileError(error.value(), from, kRead);
  if (::symlink(target.c_str(), to.c_str()) != 0) return fileError(errno, to, kWrite);
  return {};
}

Result<void> copyTree(const Path& from, const Path& to, mode_t mode);

// Copies one entry of a folder being copied; `to` does not exist yet.
Result<void> copyEntry(const Path& from, const Path& to) {
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) return fileError(errno, from, kRead);
  if (S_ISREG(info.st_mode)) return copyFile(from, to, info.st_mode);
  if (S_ISLNK(info.st_mode)) return copyLink(from, to);
  if (!S_ISDIR(info.st_mode)) return fileError(ENOTSUP, from, kRead);
  if (::mkdir(to.c_str(), S_IRWXU) != 0) return fileError(errno, to, kWrite);
  return copyTree(from, to, info.st_mode);
}

// Fills the new folder `to` with the content of `from`, then gives it `mode`
// and syncs it, so that its entries are durable once this returns.
Result<void> copyTree(const Path& from, const Path& to, mode_t mode) {
  Result<std::vector<std::string>> names = folderEntries(from);
  if (!names.ok()) return names.error();
  for (const std::string& name : names.value()) {
    Result<void> copied = copyEntry(from / name, to / name);
    if (!copied.ok()) return copied;
  }
  if (::chmod(to.c_str(), mode & 07777) != 0) return fileError(errno, to, kWrite);
  return syncFolderAt(to);
}

// Sets `text` to `size` bytes that `fill(data, size)` writes, keeping the
// first bytes it answers it wrote.
template <typename Fill>
void fillUninitialised(std::string& text, std::size_t size, Fill fill) {
  text.resize(size);
  text.resize(fill(text.data(), size));
}

// A file open for writing; closed on destruction if close() was not called.
class LinuxWritableFile final : public WritableFile {
 public:
  LinuxWritableFile(int fd, Path path) : fd_(fd), path_(std::move(path)) {}

  Result<void> append(std::string_view bytes) override {
    if (!fd_.valid()) return fileError(EBADF, path_, kWrite);
    return writeAll(fd_.get(), bytes, path_);
  }

  Result<void> appendPieces(std::span<const std::string_view> pieces) override {
    if (!fd_.valid()) return fileError(EBADF, path_, kWrite);
    return writeAllPieces(fd_.get(), pieces, path_);
  }

  Result<void> sync() override {
    if (!fd_.valid()) return fileError(EBADF, path_, kWrite);
    return syncDescriptor(fd_.get(), path_);
  }

  Result<void> close() override {
    if (!fd_.valid()) return {};
    if (const int error = fd_.close()) return fileError(error, path_, kWrite);
    return {};
  }

 private:
  Descriptor fd_;
  Path path_;
};

}  // namespace

ItemKind LinuxFileManager::itemKind(const Path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return ItemKind::kNone;
  if (S_ISREG(info.st_mode)) return ItemKind::kFile;
  if (S_ISDIR(info.st_mode)) return ItemKind::kFolder;
  return ItemKind::kOther;
}

Result<void> LinuxFileManager::createFolder(const Path& path) {
  return makeFolders(withoutTrailingSeparator(path));
}

Result<void> LinuxFileManager::copyFolder(const Path& from, const Path& to) {
  struct stat source;
  if (::stat(from.c_str(), &source) != 0) return fileError(errno, from, kRead);
  if (!S_ISDIR(source.st_mode)) return fileError(ENOTDIR, from, kRead);
  if (isWithin(to, from)) return fileError(EINVAL, to, kWrite);
  // Creating `to` first fails exactly when it exists or its folder is missing.
  if (::mkdir(to.c_str(), S_IRWXU) != 0) return fileError(errno, to, kWrite);
  Result<void> copied = copyTree(from, to, source.st_mode);
  if (copied.ok()) copied = syncFolderAt(folderHolding(to));
  if (!copied.ok()) {
    std::error_code ignored;
    std::filesystem::remove_all(to, ignored);
  }
  return copied;
}

Result<void> LinuxFileManager::removeItem(const Path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return fileError(errno, path, kWrite);
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return fileError(error.value(), path, kWrite);
  return {};
}

Result<void> LinuxFileManager::rename(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fileError(errno, from, kWrite);
  return {};
}

Result<void> LinuxFileManager::syncFolder(const Path& path) { return syncFolderAt(path); }

Result<FileTime> LinuxFileManager::modificationDate(const Path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return fileError(errno, path, kRead);
  const auto sinceEpoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return FileTime(std::chrono::duration_cast<FileTime::duration>(sinceEpoch));
}

Result<void> LinuxFileManager::setExcludedFromBackup(const Path& path, bool excluded) {
  if (excluded) {
    const std::size_t size = sizeof kBackupAttributeExcluded - 1;
    if (::setxattr(path.c_str(), kBackupAttributeName, kBackupAttributeExcluded, size, 0) != 0) {
      return fileError(errno, path, kWrite);
    }
    return {};
  }
  if (::removexattr(path.c_str(), kBackupAttributeName) != 0 && errno != ENODATA) {
    return fileError(errno, path, kWrite);
  }
  return {};
}

bool LinuxFileManager::isExcludedFromBackup(const Path& path) {
  char value[sizeof kBackupAttributeExcluded];
  const ssize_t size = ::getxattr(path.c_str(), kBackupAttributeName, value, sizeof value);
  return size >= 0 && std::string_view(value, static_cast<std::size_t>(size)) ==
                          std::string_view(kBackupAttributeExcluded);
}

Result<std::string> LinuxFileManager::readFile(const Path& path) {
  Descriptor file(openRetrying(path, O_RDONLY));
  if (!file.valid()) return fileError(errno, path, kRead);
  // The file is read straight into the string, in one read for the size
  // fstat gives: no bounce through a buffer on the stack and no growing on
  // the way. The slack past the end lets a JSON parser that needs padding
  // (the manifest's) work on the text where it lies instead of on a copy.
  constexpr std::size_t kParserSlack = 64;
  struct stat info;
  std::size_t expected = 0;
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    expected = static_cast<std::size_t>(info.st_size);
  }
  std::string content;
  content.reserve(expected + kParserSlack);
  int error = 0;
  fillUninitialised(content, expected, [&file, &error](char* data, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
      const ssize_t count = ::read(file.get(), data + used, size - used);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) error = errno;
      if (count <= 0) break;  // an error, or a file shorter than it was a moment ago
      used += static_cast<std::size_t>(count);
    }
    return used;
  });
  if (error != 0) return fileError(error, path, kRead);
  if (content.size() < expected) return content;
  // Whatever the file gained since fstat, or all of a file of unknown size.
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fileError(errno, path, kRead);
    if (count == 0) return content;
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

Result<std::unique_ptr<WritableFile>> LinuxFileManager::createFile(const Path& path) {
  const int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return fileError(errno, path, kWrite);
  return std::unique_ptr<WritableFile>(std::make_unique<LinuxWritableFile>(fd, path));
}

Result<std::vector<std::string>> LinuxFileManager::listFolder(const Path& path) {
  return folderEntries(path);
}

}  // namespace strivora::platform
