// Test-only: runs the built strivora executable with arguments, text on its
// standard input and extra environment, and captures its standard output,
// standard error and exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace strivora::testing {

struct ProcessResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs STRIVORA_EXE with `arguments`, feeding `input` on standard input;
// `environment` entries ("NAME=value") are added to the current environment.
// With `stdoutFd`, standard output goes there instead of into `out`; with
// `stdinFd`, standard input comes from there instead of `input`. SIGPIPE
// is ignored in the test and so in the child, whose writes to a closed pipe
// then fail instead of ending it.
inline ProcessResult runStrivora(const std::vector<std::string>& arguments,
                                 const std::string& input = "",
                                 const std::vector<std::string>& environment = {},
                                 int stdoutFd = -1, int stdinFd = -1) {
  std::signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdinFd >= 0 ? stdinFd : in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argStrings{STRIVORA_EXE};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry; ++entry) envStrings.emplace_back(*entry);
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, STRIVORA_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    result.err = std::strerror(spawned);
    return result;
  }

  // Feed the input and read both outputs at once, so no pipe fills up.
  std::size_t written = 0;
  if (input.empty()) close(in[1]);
  pollfd fds[3] = {
      {out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {input.empty() ? -1 : in[1], POLLOUT, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 3, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents) {
      const ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(in[1]);
        fds[2].fd = -1;
      }
    }
  }
  if (fds[2].fd >= 0) close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A running `strivora` talked to one line at a time: each request waits for
// one answer line. Standard error goes to a file, read after the end. With
// `stdoutFd`, standard output goes there instead, and no answer can be read.
class StrivoraSession {
 public:
  explicit StrivoraSession(const std::vector<std::string>& arguments, int stdoutFd = -1) {
    std::signal(SIGPIPE, SIG_IGN);
    char errName[] = "/tmp/strivora-session-err-XXXXXX";
    const int errFd = mkstemp(errName);
    errPath_ = errName;
    int in[2], out[2];
    if (errFd < 0 || pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd >= 0 ? stdoutFd : out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<std::string> argStrings{STRIVORA_EXE};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, STRIVORA_EXE, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(errFd);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~StrivoraSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      finish();
    }
    unlink(errPath_.c_str());
  }
  StrivoraSession(const StrivoraSession&) = delete;
  StrivoraSession& operator=(const StrivoraSession&) = delete;

  // Sends one line and answers the next answer line ("" when the process
  // ended first).
  std::string request(const std::string& line) {
    const std::string withEnd = line + "\n";
    if (write(toChild_, withEnd.data(), withEnd.size()) != static_cast<ssize_t>(withEnd.size())) {
      return "";
    }
    return readLine();
  }
  // Sends a line without waiting for its answer.
  void send(const std::string& line) {
    const std::string withEnd = line + "\n";
    (void)!write(toChild_, withEnd.data(), withEnd.size());
  }
  // Sends bytes, waiting while the pipe is full; false once the process's
  // end of it is closed (a broken pipe) or the process is gone.
  bool trySend(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = write(toChild_, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Ends standard input without waiting for the process.
  void closeInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }
  // Sends a signal to the process.
  void signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
  }
  // Waits up to `timeoutMs` for the process to end, standard input still
  // open; answers the exit status (128 + a signal that ended it), or -1 when
  // it still runs.
  int waitForExit(int timeoutMs) {
    for (int waited = 0; pid_ > 0 && waited <= timeoutMs; waited += 5) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        recordExit(status);
        break;
      }
      usleep(5000);
    }
    return pid_ > 0 ? -1 : exitStatus_;
  }
  std::string readLine() {
    std::size_t end;
    while ((end = buffer_.find('\n')) == std::string::npos) {
      char chunk[4096];
      const ssize_t n = read(fromChild_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return line;
  }
  pid_t pid() const { return pid_; }
  // Closes standard input and waits for the exit status.
  int finish() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      recordExit(status);
    }
    pid_ = -1;
    if (fromChild_ >= 0) close(fromChild_);
    fromChild_ = -1;
    return exitStatus_;
  }
  // Whether a signal ended the process, rather than its own exit.
  bool killedBySignal() const { return killedBySignal_; }
  // Standard error so far.
  std::string errors() const {
    std::string text;
    const int fd = open(errPath_.c_str(), O_RDONLY | O_CLOEXEC);
    char chunk[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(n));
    }
    if (fd >= 0) close(fd);
    return text;
  }

 private:
  void recordExit(int status) {
    killedBySignal_ = WIFSIGNALED(status);
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  bool killedBySignal_ = false;
  int exitStatus_ = -1;  // once waitForExit() saw the end
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  std::string errPath_;
};

}  // namespace strivora::testing
