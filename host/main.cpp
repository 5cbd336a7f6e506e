// The strivora executable: a thin main over the host library.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/cli.h"

namespace {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. A
// process started with one of them closed would otherwise hand that number
// to the first descriptor it opens (a pipe of its own, a store file), and
// then read its own pipe as "standard input" or print into a file. False
// when one could not be opened: the process must then end without writing.
bool openClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, which is `fd` itself: the ones below
    // it are open by now.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor that could take one of their numbers.
  if (!openClosedStandardDescriptors()) return 1;
  return strivora::host::runCli(argc, argv);
}
