/*
 * Measures how much resident memory a launch adds, using a fresh process for each figure.
 * launchPeakInChild starts this executable again with the kind, size and run folder as arguments,
 * and runMemoryChild opens and reads the store there. The child prints one number to its standard
 * output, which is a pipe that the parent reads to the end before it checks the exit status.
 */
#include "bench/memory_probe.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_stores.h"

// POSIX leaves this declaration to the program. It stands outside the namespace because inside it
// would name a different variable.
extern char** environ;

namespace strivora::bench {

namespace {

// A "Vm...:  1234 kB" line of /proc/self/status, in bytes.
std::size_t statusBytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon test keeps a field from matching a longer name that begins the same way.
    if (line.compare(0, field.size(), field) == 0 && line[field.size()] == ':') {
      // stoull skips the leading blanks and stops at the unit, so 1234 kB gives 1234 * 1024 =
      // 1263616.
      return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
  }
  std::abort();
}

// Makes the peak equal the current resident size.
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  // The stream buffers its output, so a refused write may show only after close().
  if (!clear) std::abort();
}

SubjectKind kindNamed(std::string_view name) {
  for (SubjectKind kind : {SubjectKind::kOurs, SubjectKind::kSqlite, SubjectKind::kLevelDb}) {
    if (subjectName(kind) == name) return kind;
  }
  std::abort();
}

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

}  // namespace

std::size_t launchPeakInChild(SubjectKind kind, std::size_t size) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // argv points into these strings, so they must outlive the spawn call. Their number and order
  // must match what runMemoryChild expects.
  std::vector<std::string> arguments = {"/proc/self/exe", std::string(kMemoryChildFlag),
                                        std::string(subjectName(kind)), std::to_string(size),
                                        runFolder().string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's own write end is closed by now; otherwise the read would never reach the end of
  // the pipe.
  const std::string reply = readAll(out[0]);
  ::close(out[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "memory child for %s failed\n", std::string(subjectName(kind)).c_str());
    std::abort();
  }
  return std::stoull(reply);
}

int runMemoryChild(int argc, char** argv) {
  if (argc != 5) return 2;
  const SubjectKind kind = kindNamed(argv[2]);
  const std::size_t size = std::stoull(argv[3]);
  // Must come before subjectFolder, which would otherwise create a new, empty run folder.
  setRunFolder(argv[4]);
  std::unique_ptr<Subject> subject = makeSubject(kind, subjectFolder(kind, size));
  // The keys are built before the baseline is taken, so their memory does not count towards the
  // launch.
  subject->prepareRead(storeKeys(size));
  resetPeak();
  const std::size_t before = statusBytes("VmRSS");
  subject->open();
  subject->runRead();
  // Read before lastReadValue() makes a copy, so that only the launch is measured.
  const std::size_t peak = statusBytes("VmHWM");
  if (!subject->lastReadValue()) return 3;
  // The sizes are unsigned, so a peak below the baseline is reported as 0 and does not wrap round.
  std::printf("%zu\n", peak > before ? peak - before : 0);
  subject->close();
  return 0;
}

}  // namespace strivora::bench
