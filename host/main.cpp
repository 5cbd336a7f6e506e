// The strivora executable: its command line over the host library.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "host/input_reader.h"
#include "host/run_command.h"
#include "host/stop_signals.h"
#include "host/store_command.h"

namespace strivora::host {

namespace {

// Standard output as the commands write it: a buffered stream that remembers
// why a write failed (a full device, a closed pipe), so that a command whose
// output did not arrive says so and ends with status 1 instead of 0. The
// first failure also asks `stop` to stop at once: a session stops taking
// requests it can no longer answer.
//
// Thread-safety: the stream is used by one thread at a time (the bridge's
// answer writer serialises its lines); failed() may be asked from any thread.
class CheckedOutput final : private std::streambuf {
 public:
  explicit CheckedOutput(StopSignals& stop)
      : stop_(stop),
        // Left uninitialised: a page of it is touched only when output
        // reaches it, so a command that prints a line costs one page, not
        // sixteen.
        buffer_(new char[kBufferSize]),
        stream_(this) {
    setp(buffer_.get(), buffer_.get() + kBufferSize);
  }
  CheckedOutput(const CheckedOutput&) = delete;
  CheckedOutput& operator=(const CheckedOutput&) = delete;

  std::ostream& stream() { return stream_; }
  bool failed() const { return error_.load() != 0; }
  // Why the first write failed, as the system puts it.
  std::string reason() const { return std::strerror(error_.load()); }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  int_type overflow(int_type c) override {
    if (!flushBuffer()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const auto size = static_cast<std::size_t>(count);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), bytes, size);
      pbump(static_cast<int>(count));
      return count;
    }
    // Larger than what is left: out with the buffer, then the bytes directly.
    if (!flushBuffer() || !writeAll(bytes, size)) return 0;
    return count;
  }

  int sync() override { return flushBuffer() ? 0 : -1; }

  // Writes out the buffer; false once anything failed.
  bool flushBuffer() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.get(), buffer_.get() + kBufferSize);
    return writeAll(buffer_.get(), pending);
  }

  bool writeAll(const char* bytes, std::size_t count) {
    if (failed()) return false;
    while (count > 0) {
      const ssize_t written = ::write(STDOUT_FILENO, bytes, count);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_.store(written < 0 ? errno : EIO);
        stop_.stop();
        return false;
      }
      bytes += written;
      count -= static_cast<std::size_t>(written);
    }
    return true;
  }

  StopSignals& stop_;
  std::atomic<int> error_{0};
  std::unique_ptr<char[]> buffer_;
  std::ostream stream_;
};

// The status a command ends with, once its output has gone out: 128 + the
// signal that stopped it (unless a stop is how it ends; a store command then
// says what it did), 1 when its output could not be written (whatever the
// command answered), or its own status.
int finish(int status, CheckedOutput& output, const StopSignals& stop, const StoreCommand* store) {
  output.stream().flush();
  // Once the output is out: a signal that came while it went still counts.
  if (stop.signal() != 0 && (!store || store->interruptedBy(stop.signal(), std::cerr))) {
    return 128 + stop.signal();
  }
  if (output.failed()) {
    std::cerr << "strivora: cannot write to standard output: " << output.reason() << '\n';
    return 1;
  }
  return status;
}

// The status of every command line that does not parse, whatever kind of
// mistake CLI11 finds in it.
constexpr int kUsageStatus = 2;

// The command that a failed command line got furthest into.
const CLI::App& deepestCommand(const CLI::App& app) {
  for (const CLI::App* command : app.get_subcommands()) {
    if (command->parsed()) return deepestCommand(*command);
  }
  return app;
}

// What a command line that does not parse prints on standard error: what is
// wrong, then the usage of the command it named.
std::string usageMessage(const CLI::App* cli, const CLI::Error& error) {
  const CLI::App& command = deepestCommand(*cli);
  std::string name = command.get_name();
  for (const CLI::App* parent = command.get_parent(); parent; parent = parent->get_parent()) {
    name = parent->get_name() + " " + name;
  }
  // A word where a command was needed is named, rather than "a subcommand
  // is required".
  std::string what = error.what();
  const std::vector<std::string> left = command.remaining();
  if (!command.get_subcommands({}).empty() && !left.empty() && left.front().front() != '-') {
    what = "there is no command " + left.front();
  }
  return "strivora: " + what + "\n" + CLI::Formatter().make_usage(&command, name) +
         "Run with --help for more information.\n";
}

int runCli(int argc, char** argv) {
  CLI::App cli{"strivora: the native core of the Strivora app, on a desktop host"};
  cli.set_version_flag("--version", "strivora " STRIVORA_VERSION);
  cli.require_subcommand(1);
  RunOptions run;
  // A command line that starts with `store` or `run` is read with that
  // command alone: neither takes the other's options, and setting up the
  // store commands' is a good part of a short command's start.
  const std::string_view first = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  const bool storeOnly = first == "store";
  const bool runOnly = first == "run";
  if (!storeOnly) addRunCommand(cli, run);
  std::optional<StoreCommand> store;
  if (!runOnly) store.emplace(cli);
  cli.footer(defaultAppSummary());  // after the commands, which would inherit it
  cli.name("strivora");
  cli.failure_message(usageMessage);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version end with 0; every mistake with kUsageStatus.
    const int status = cli.exit(error) == 0 ? 0 : kUsageStatus;
    // --help and --version print to standard output too.
    if (!std::cout.flush()) {
      std::cerr << "strivora: cannot write to standard output\n";
      return 1;
    }
    return status;
  }

  StopSignals stop;
  // Output that is lost stops a session at once: nobody would get its answers.
  CheckedOutput output(stop);
  InputReader input(STDIN_FILENO, stop);
  int status = 0;
  if (!storeOnly && cli.got_subcommand("run")) {
    // A launch that the shell ended (a hosted client that cannot be
    // configured) ends the process, as on the device, with the client's
    // message; what the run made is gone by then.
    platform::Result<int, platform::Termination> ran =
        runApp(run, argc, argv, input, output.stream());
    if (ran) {
      status = ran.value();
    } else {
      std::cerr << "strivora: the app stopped at launch: " << ran.error().reason << '\n';
      status = 1;
    }
  }
  if (store && store->chosen()) status = store->run(input, output.stream(), std::cerr);
  return finish(status, output, stop, store && store->chosen() ? &*store : nullptr);
}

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
}  // namespace strivora::host

int main(int argc, char** argv) {
  // Before anything opens a descriptor that could take one of their numbers.
  if (!strivora::host::openClosedStandardDescriptors()) return 1;
  return strivora::host::runCli(argc, argv);
}
