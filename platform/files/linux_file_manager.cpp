#include "platform/files/linux_file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/files/durable_folder.h"

namespace strivora::platform {
namespace {

using enum FileAccess;

int openRetrying(const Path& path, int flags, mode_t mode = 0) {
  return retryingInterrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
}

// How many pieces one writev() takes at most (the system's IOV_MAX).
constexpr std::size_t kMostPiecesAtOnce = 1024;

// Writes `pieces` one after the other, as many at a time as writev() takes,
// going on after partial writes and interruptions: a text that lies in
// many places in memory costs a few system calls, not one per piece.
Result<void> writeAllPieces(int fd, std::span<const std::string_view> pieces, const Path& path) {
  std::array<iovec, kMostPiecesAtOnce> vectors;
  while (!pieces.empty()) {
    std::size_t count = 0;
    for (; !pieces.empty() && count < vectors.size(); pieces = pieces.subspan(1)) {
      if (pieces.front().empty()) continue;
      vectors[count++] = iovec{const_cast<char*>(pieces.front().data()), pieces.front().size()};
    }
    for (iovec *first = vectors.data(), *end = first + count; first != end;) {
      const ssize_t written =
          retryingInterrupted([&] { return ::writev(fd, first, static_cast<int>(end - first)); });
      if (written < 0) return fileError(errno, path, kWrite);
      if (written == 0) return fileError(EIO, path, kWrite);
      // Past the vectors written whole, into the one written in part.
      auto left = static_cast<std::size_t>(written);
      for (; first != end && left >= first->iov_len; ++first) left -= first->iov_len;
      if (left > 0) {
        first->iov_base = static_cast<char*>(first->iov_base) + left;
        first->iov_len -= left;
      }
    }
  }
  return {};
}

// Owns a file descriptor and closes it when dropped. Once closed, writing
// and syncing fail with EBADF naming `path`, and closing again succeeds.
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
  int release() { return std::exchange(fd_, -1); }
  Result<void> write(std::span<const std::string_view> pieces, const Path& path) const {
    if (!valid()) return fileError(EBADF, path, kWrite);
    return writeAllPieces(fd_, pieces, path);
  }
  Result<void> sync(const Path& path) const {
    if (!valid()) return fileError(EBADF, path, kWrite);
    if (::fsync(fd_) != 0) return fileError(errno, path, kWrite);
    return {};
  }
  Result<void> close(const Path& path) {
    if (!valid() || ::close(std::exchange(fd_, -1)) == 0 || errno == EINTR) return {};
    return fileError(errno, path, kWrite);
  }
  Result<void> syncAndClose(const Path& path) {
    if (Result<void> synced = sync(path); !synced) return synced;
    return close(path);
  }

 private:
  int fd_;
};

bool isOfType(const Path& path, mode_t type) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

// Opens a folder, never through a final link: a link is ELOOP, as a file
// opened without following links says, rather than "not a folder".
int openFolder(const Path& path) {
  const int fd = openRetrying(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0 && errno == ENOTDIR && isOfType(path, S_IFLNK)) errno = ELOOP;
  return fd;
}

Result<void> syncFolderAt(const Path& path) {
  Descriptor folder(openFolder(path));
  if (!folder.valid()) return fileError(errno, path, kWrite);
  return folder.syncAndClose(path);
}

// True when `inner` would lie inside the folder `outer` (or be it), so that
// copying `outer` to `inner` would never end.
bool isWithin(const Path& inner, const Path& outer) {
  std::error_code folderError;
  std::error_code itemError;
  const Path folder =
      std::filesystem::weakly_canonical(withoutTrailingSeparator(outer), folderError);
  const Path item = std::filesystem::weakly_canonical(withoutTrailingSeparator(inner), itemError);
  return !folderError && !itemError &&
         std::mismatch(folder.begin(), folder.end(), item.begin(), item.end()).first ==
             folder.end();
}

Result<void> makeFolders(const Path& path) {
  int error = ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
  if (const Path parent = path.parent_path();
      error == ENOENT && !parent.empty() && parent != path) {
    if (Result<void> madeParent = makeFolders(parent); !madeParent) return madeParent;
    error = ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
  }
  if (error == 0 || (error == EEXIST && isOfType(path, S_IFDIR))) return {};
  return fileError(error, path, kWrite);
}

Result<std::vector<std::string>> folderEntries(const Path& path) {
  Descriptor opened(openFolder(path));
  DIR* folder = opened.valid() ? ::fdopendir(opened.get()) : nullptr;
  if (folder == nullptr) return fileError(errno, path, kRead);
  opened.release();  // closedir() closes it
  std::vector<std::string> names;
  // Only an error sets errno; the end of the folder does not.
  errno = 0;
  for (const dirent* entry; (entry = ::readdir(folder)) != nullptr; errno = 0) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(folder);
  if (error != 0) return fileError(error, path, kRead);
  return names;
}

Result<void> copyFile(const Path& from, const Path& to, mode_t mode) {
  Descriptor source(openRetrying(from, O_RDONLY | O_NOFOLLOW));
  if (!source.valid()) return fileError(errno, from, kRead);
  Descriptor target(openRetrying(to, O_WRONLY | O_CREAT | O_EXCL, mode & 0777));
  if (!target.valid()) return fileError(errno, to, kWrite);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count =
        retryingInterrupted([&] { return ::read(source.get(), buffer, sizeof buffer); });
    if (count < 0) return fileError(errno, from, kRead);
    if (count == 0) break;
    const std::string_view piece(buffer, static_cast<std::size_t>(count));
    if (Result<void> written = target.write({&piece, 1}, to); !written) return written;
  }
  // The copy keeps the source's dates, as the device's copy does: the
  // migration compares manifests by their modification dates.
  struct stat info;
  if (::fstat(source.get(), &info) == 0) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(target.get(), times) != 0) return fileError(errno, to, kWrite);
  }
  return target.syncAndClose(to);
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
    if (Result<void> copied = copyEntry(from / name, to / name); !copied) return copied;
  }
  if (::chmod(to.c_str(), mode & 07777) != 0) return fileError(errno, to, kWrite);
  return syncFolderAt(to);
}

class LinuxWritableFile final : public WritableFile {
 public:
  LinuxWritableFile(int fd, Path path) : fd_(fd), path_(std::move(path)) {}

  Result<void> append(std::string_view bytes) override { return fd_.write({&bytes, 1}, path_); }
  Result<void> appendPieces(std::span<const std::string_view> pieces) override {
    return fd_.write(pieces, path_);
  }
  Result<void> sync() override { return fd_.sync(path_); }
  Result<void> close() override { return fd_.close(path_); }

 private:
  Descriptor fd_;
  Path path_;
};

// The whole content of `opened` (-1 with errno set when opening failed) when
// it is a regular file, read straight into the string: one read for the size
// fstat gives and one more byte to find the end. The slack past the end lets
// the manifest's JSON parser, which needs padding, parse the text in place.
Result<std::string> readRegular(int opened, const Path& path) {
  Descriptor file(opened);
  struct stat info;
  if (!file.valid() || ::fstat(file.get(), &info) != 0) return fileError(errno, path, kRead);
  if (!S_ISREG(info.st_mode)) {
    return fileError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path, kRead);
  }
  constexpr std::size_t kParserSlack = 64;
  const std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::string content;
  content.reserve(expected + kParserSlack);
  content.resize(expected + 1);
  std::size_t used = 0;
  for (;;) {
    // Whatever the file gained since fstat, or all of a file of unknown size.
    if (used == content.size()) content.resize(used + 16 * 1024);
    const ssize_t count = retryingInterrupted(
        [&] { return ::read(file.get(), content.data() + used, content.size() - used); });
    if (count < 0) return fileError(errno, path, kRead);
    if (count == 0) break;
    used += static_cast<std::size_t>(count);
  }
  content.resize(used);
  return content;
}

// What follows `root` and a separator in `text`; empty when `text` does not
// start so. With both absolute and normal, the text compares as the parts.
std::string_view partBelow(std::string_view text, std::string_view root) {
  const std::size_t start = root.ends_with('/') ? root.size() : root.size() + 1;
  if (text.size() <= start || !text.starts_with(root) || text[start - 1] != '/' ||
      text[start] == '/') {
    return {};
  }
  return text.substr(start);
}

}  // namespace

LinuxFileManager::LinuxFileManager(Path confinedTo) {
  if (confinedTo.empty()) return;
  std::error_code unknown;
  workingFolder_ = std::filesystem::current_path(unknown);
  confinedTo_ = comparable(confinedTo);
  confinedAsGiven_ = confinedTo.native();
  while (confinedAsGiven_.size() > 1 && confinedAsGiven_.back() == '/') confinedAsGiven_.pop_back();
  confinedFd_ = openRetrying(confinedTo_, O_PATH | O_DIRECTORY);
}

LinuxFileManager::~LinuxFileManager() {
  if (confinedFd_ >= 0) ::close(confinedFd_);
}

// Paths compare as absolute and normal ones, so that "." or "a/../b" as the
// confining folder, or in a path, stand for what they name.
Path LinuxFileManager::comparable(const Path& path) const {
  return withoutTrailingSeparator(
      (path.is_absolute() ? path : workingFolder_ / path).lexically_normal());
}

Path LinuxFileManager::below(const Path& path) const {
  if (confinedTo_.empty()) return {};
  // The store's paths start with the folder as it was given: what follows is
  // taken as it stands, and the kernel keeps a ".." in it from stepping out.
  if (const std::string_view relative = partBelow(path.native(), confinedAsGiven_);
      !relative.empty()) {
    return relative;
  }
  return partBelow(comparable(path).native(), confinedTo_.native());
}

int LinuxFileManager::openNoLinks(const Path& path, int flags) const {
  const Path relative = below(path);
  if (relative.empty()) return openRetrying(path, flags | O_NOFOLLOW);
  // A confining folder that was not there when this was made is opened each
  // time, once it is.
  Descriptor opened(confinedFd_ >= 0 ? -1 : openRetrying(confinedTo_, O_PATH | O_DIRECTORY));
  const int root = confinedFd_ >= 0 ? confinedFd_ : opened.get();
  if (root < 0) return -1;
  open_how how{};
  // No O_NOFOLLOW: with it an O_PATH open would give the link itself.
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  return static_cast<int>(retryingInterrupted(
      [&] { return ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how); }));
}

// One call finds whether any folder on the way is a link; only then is each
// one tried, to name the first.
Path LinuxFileManager::linkOnTheWay(const Path& path) const {
  const auto refusedAsLink = [this](const Path& folder) {
    Descriptor item(openNoLinks(folder, O_PATH));
    return !item.valid() && errno == ELOOP;
  };
  const Path relative = below(path);
  if (!relative.has_parent_path() || !refusedAsLink(confinedTo_ / relative.parent_path())) {
    return {};
  }
  Path folder = confinedTo_;
  for (const Path& part : relative.parent_path()) {
    folder /= part;
    if (refusedAsLink(folder)) return folder;
  }
  return {};
}

Result<void> LinuxFileManager::noLinkOnTheWay(const Path& path, FileAccess access) const {
  const Path link = linkOnTheWay(path);
  if (link.empty()) return {};
  return fileError(ELOOP, link, access);
}

ItemKind LinuxFileManager::itemKind(const Path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return ItemKind::kNone;
  if (S_ISLNK(info.st_mode) || !linkOnTheWay(path).empty()) return ItemKind::kLink;
  if (S_ISREG(info.st_mode)) return ItemKind::kFile;
  if (S_ISDIR(info.st_mode)) return ItemKind::kFolder;
  return ItemKind::kOther;
}

Result<void> LinuxFileManager::createFolder(const Path& path) {
  const Path folder = withoutTrailingSeparator(path);
  if (Result<void> checked = noLinkOnTheWay(folder, kWrite); !checked) return checked;
  if (isOfType(folder, S_IFLNK)) return fileError(ELOOP, folder, kWrite);
  return makeFolders(folder);
}

Result<void> LinuxFileManager::copyFolder(const Path& from, const Path& to) {
  if (Result<void> checked = noLinkOnTheWay(from, kRead); !checked) return checked;
  if (Result<void> checked = noLinkOnTheWay(to, kWrite); !checked) return checked;
  struct stat source;
  if (::lstat(from.c_str(), &source) != 0) return fileError(errno, from, kRead);
  if (S_ISLNK(source.st_mode)) return fileError(ELOOP, from, kRead);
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
  if (Result<void> checked = noLinkOnTheWay(path, kWrite); !checked) return checked;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return fileError(errno, path, kWrite);
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return fileError(error.value(), path, kWrite);
  return {};
}

Result<void> LinuxFileManager::rename(const Path& from, const Path& to) {
  if (Result<void> checked = noLinkOnTheWay(from, kWrite); !checked) return checked;
  if (Result<void> checked = noLinkOnTheWay(to, kWrite); !checked) return checked;
  if (::rename(from.c_str(), to.c_str()) != 0) return fileError(errno, from, kWrite);
  return {};
}

Result<void> LinuxFileManager::syncFolder(const Path& path) {
  if (Result<void> checked = noLinkOnTheWay(path, kWrite); !checked) return checked;
  return syncFolderAt(path);
}

Result<FileTime> LinuxFileManager::modificationDate(const Path& path) {
  if (Result<void> checked = noLinkOnTheWay(path, kRead); !checked) return checked.error();
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return fileError(errno, path, kRead);
  if (S_ISLNK(info.st_mode)) return fileError(ELOOP, path, kRead);
  const auto sinceEpoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return FileTime(std::chrono::duration_cast<FileTime::duration>(sinceEpoch));
}

Result<void> LinuxFileManager::setExcludedFromBackup(const Path& path, bool excluded) {
  if (Result<void> checked = noLinkOnTheWay(path, kWrite); !checked) return checked;
  const int result = excluded
                         ? ::lsetxattr(path.c_str(), kBackupAttributeName, kBackupAttributeExcluded,
                                       sizeof kBackupAttributeExcluded - 1, 0)
                         : ::lremovexattr(path.c_str(), kBackupAttributeName);
  if (result != 0 && (excluded || errno != ENODATA)) return fileError(errno, path, kWrite);
  return {};
}

bool LinuxFileManager::isExcludedFromBackup(const Path& path) {
  if (!linkOnTheWay(path).empty()) return false;
  char value[sizeof kBackupAttributeExcluded];
  const ssize_t size = ::lgetxattr(path.c_str(), kBackupAttributeName, value, sizeof value);
  return size >= 0 && std::string_view(value, static_cast<std::size_t>(size)) ==
                          std::string_view(kBackupAttributeExcluded);
}

Result<std::string> LinuxFileManager::readFile(const Path& path) {
  // Not waiting: a pipe with no writer or a device must not hold the reader
  // up. O_NONBLOCK stays: a regular file's reads never wait anyway.
  Result<std::string> content = readRegular(openNoLinks(path, O_RDONLY | O_NONBLOCK), path);
  // Named by the link on the way, when that is what refused it.
  if (!content.ok() && content.error().posixError == ELOOP) {
    if (const Path link = linkOnTheWay(path); !link.empty()) return fileError(ELOOP, link, kRead);
  }
  return content;
}

Result<std::string> readRegularFileFollowingLinks(const Path& path) {
  return readRegular(openRetrying(path, O_RDONLY | O_NONBLOCK), path);
}

Result<std::unique_ptr<WritableFile>> LinuxFileManager::createFile(const Path& path) {
  if (Result<void> checked = noLinkOnTheWay(path, kWrite); !checked) return checked.error();
  const int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) return fileError(errno, path, kWrite);
  return std::unique_ptr<WritableFile>(std::make_unique<LinuxWritableFile>(fd, path));
}

Result<std::vector<std::string>> LinuxFileManager::listFolder(const Path& path) {
  if (Result<void> checked = noLinkOnTheWay(path, kRead); !checked) return checked.error();
  return folderEntries(path);
}

}  // namespace strivora::platform
