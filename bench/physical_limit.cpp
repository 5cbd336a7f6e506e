/*
 * Replaces a file durably and reads one whole through plain system calls. A replacement is written
 * under a temporary name, synced, renamed over the target, and then made durable by syncing the
 * folder. Partial transfers continue where they stopped, and failures that are checked end in an
 * abort that prints the system error.
 */
#include "bench/physical_limit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace strivora::bench {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
  std::perror((std::string("physical limit: ") + what + " " + path.string()).c_str());
  std::abort();
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A zero count aborts too, so the loop cannot spin without progress.
    if (written <= 0) fail("write", path);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void atomicReplace(const std::filesystem::path& path, std::string_view bytes) {
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp";
  const std::filesystem::path temporary = path.parent_path() / name;
  // O_EXCL refuses an existing temporary file, so a leftover one aborts the run.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("open", temporary);
  writeAll(fd, bytes, temporary);
  // Synced before the rename, so the target name never leads to unsynced bytes after a crash.
  if (::fsync(fd) != 0) fail("fsync", temporary);
  if (::close(fd) != 0) fail("close", temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("rename", path);
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) fail("open", path.parent_path());
  if (::fsync(folder) != 0) fail("fsync", path.parent_path());
  ::close(folder);
}

FileBytes readWhole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open", path);
  struct stat info;
  if (::fstat(fd, &info) != 0) fail("fstat", path);
  FileBytes bytes;
  bytes.size = static_cast<std::size_t>(info.st_size);
  bytes.data.reset(new char[bytes.size]);
  std::size_t done = 0;
  // An empty file skips the loop; one that shrank after fstat() aborts at the early end.
  while (done < bytes.size) {
    const ssize_t count = ::read(fd, bytes.data.get() + done, bytes.size - done);
    if (count <= 0) fail("read", path);
    done += static_cast<std::size_t>(count);
  }
  ::close(fd);
  return bytes;
}

}  // namespace strivora::bench
