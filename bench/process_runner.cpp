/*
 * Starts child processes with their output on a pipe, either for one run or as a session that
 * answers line by line. One-shot runs share run(), which spawns, drains the pipe, waits and aborts
 * on a bad exit; the timing, output and peak functions build on it. A session keeps its two pipe
 * ends and its unread bytes between requests, and its destructor ends the child. Read buffers are
 * static and reused by later calls.
 */
#include "bench/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace strivora::bench {

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::perror(("process run: " + what).c_str());
  std::abort();
}

// The pointers borrow the strings of `argv`, which must outlive them; the closing null marks the
// end of the list for posix_spawn().
std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns `argv` with standard error on /dev/null and the given file actions
// for its standard input and output already added to `actions`.
pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions) {
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> pointers = argumentPointers(argv);
  pid_t pid = 0;
  if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
    fail("spawn " + argv[0]);
  }
  // The actions are destroyed here, so callers initialise them but must not use or destroy them
  // afterwards.
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reads `fd` to its end; keeps what came in `kept` when given.
std::size_t drain(int fd, std::string* kept = nullptr) {
  constexpr std::size_t kChunk = 1 << 20;
  // Allocated once and left uninitialised, so that timed runs after the first pay nothing for it.
  static const std::unique_ptr<char[]> buffer(new char[kChunk]);
  std::size_t total = 0;
  for (;;) {
    const ssize_t count = ::read(fd, buffer.get(), kChunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail("read");
    if (count == 0) return total;
    total += static_cast<std::size_t>(count);
    if (kept) kept->append(buffer.get(), static_cast<std::size_t>(count));
  }
}

ProcessRun run(const std::vector<std::string>& argv, const std::filesystem::path& input,
               std::string* output) {
  int out[2];
  // Close-on-exec keeps the original pipe ends out of children; the copy that dup2 makes on
  // standard output stays open across exec.
  if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                   input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn(argv, actions);
  ::close(out[1]);
  ProcessRun done;
  // Drained before the wait, because a child that fills the pipe blocks until someone reads. The
  // parent's write end is already closed; otherwise the read would never meet the end.
  done.outputBytes = drain(out[0], output);
  ::close(out[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) fail("wait " + argv[0]);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "process run: %s exited with %d\n", argv[0].c_str(), status);
    std::abort();
  }
  done.seconds = elapsed.count();
  return done;
}

}  // namespace

ProcessRun runProcess(const std::vector<std::string>& argv, const std::filesystem::path& input) {
  return run(argv, input, nullptr);
}

std::string outputOfProcess(const std::vector<std::string>& argv,
                            const std::filesystem::path& input) {
  std::string output;
  run(argv, input, &output);
  return output;
}

std::size_t peakOfProcess(const std::vector<std::string>& argv,
                          const std::filesystem::path& input) {
  char report[] = "/tmp/strivora-bench-peak-XXXXXX";
  const int fd = ::mkstemp(report);
  if (fd < 0) fail("mkstemp");
  ::close(fd);
  // The report goes to a file because spawn() sends standard error, where time would print it, to
  // /dev/null. %M is in kilobytes: a report of 2048 is answered as 2097152 bytes.
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), argv.begin(), argv.end());
  runProcess(timed, input);
  std::size_t kilobytes = 0;
  if (FILE* file = std::fopen(report, "r")) {
    if (std::fscanf(file, "%zu", &kilobytes) != 1) kilobytes = 0;
    std::fclose(file);
  }
  ::unlink(report);
  // Zero stands for a report that could not be opened or parsed.
  if (kilobytes == 0) fail("peak of " + argv[0]);
  return kilobytes * 1024;
}

Session::Session(const std::vector<std::string>& argv) {
  int in[2];
  int out[2];
  // Without close-on-exec, a process spawned later would inherit the write end of this session's
  // input, and closing it in the destructor would no longer give the child an end of input.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_ = spawn(argv, actions);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

// The order matters: closing the input tells the child to finish, draining lets it write out what
// is left without blocking on a full pipe, and only then can the wait return.
Session::~Session() {
  ::close(in_);
  drain(out_);
  ::close(out_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// Requests and answers are paired only by order, so `line` should hold no line feed of its own and
// the child must answer each line with one line.
std::string Session::request(std::string_view line) {
  for (std::string_view rest : {line, std::string_view("\n")}) {
    while (!rest.empty()) {
      const ssize_t written = ::write(in_, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) fail("write to session");
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // Read in chunks into one kept buffer, as a client that reads answers
  // would; each chunk is searched for the line end once.
  constexpr std::size_t kChunk = 1 << 20;
  static const std::unique_ptr<char[]> chunk(new char[kChunk]);
  // `searched` skips bytes known to hold no line feed. With "abc" pending and "d\ne" arriving, the
  // search resumes at 3, finds the end at 4, answers "abcd" and leaves "e" for the next request.
  for (std::size_t searched = 0;;) {
    const std::size_t end = pending_.find('\n', searched);
    if (end != std::string::npos) {
      std::string answer = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return answer;
    }
    searched = pending_.size();
    const ssize_t count = ::read(out_, chunk.get(), kChunk);
    if (count < 0 && errno == EINTR) continue;
    // An end of output before a full line means the child stopped answering, so it aborts.
    if (count <= 0) fail("read from session");
    pending_.append(chunk.get(), static_cast<std::size_t>(count));
  }
}

// Needs a child that is still running: an exited one has no VmHWM line, and the zero left then
// aborts.
std::size_t Session::peakBytes() const {
  std::size_t kilobytes = 0;
  const std::string status = "/proc/" + std::to_string(pid_) + "/status";
  if (FILE* file = std::fopen(status.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
      if (std::sscanf(line, "VmHWM: %zu kB", &kilobytes) == 1) break;
    }
    std::fclose(file);
  }
  if (kilobytes == 0) fail("peak of a session");
  return kilobytes * 1024;
}

std::filesystem::path strivoraExecutable() {
  // An empty variable counts as unset.
  if (const char* given = std::getenv("STRIVORA_EXECUTABLE"); given != nullptr && *given != '\0') {
    return given;
  }
  // Goes up two levels from this program: /build/bench/program leads to /build/host/strivora.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "host" /
         "strivora";
}

}  // namespace strivora::bench
