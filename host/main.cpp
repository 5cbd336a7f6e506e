// The strivora executable: its command line and `strivora run` over the
// host library.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "datastore/engine/store_names.h"
#include "datastore/module/key_value_store.h"
#include "host/app_options.h"
#include "host/bridge.h"
#include "host/input_reader.h"
#include "host/inspector/inspector_server.h"
#include "host/stop_signals.h"
#include "host/store_command.h"
#include "host/store_host.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/base/result.h"
#include "platform/clients/hosted_clients.h"
#include "platform/device/application.h"
#include "platform/device/application_main.h"
#include "shell/app_delegate.h"

namespace strivora::host {

namespace {

// `strivora run`: the process entry and the main loop with the store served
// over the bridge on standard input, until standard input ends.
struct RunOptions {
  AppOptions app;
  std::vector<std::string> openURLs;
  bool inspect = false;           // serve the store inspector while the session runs
  std::uint16_t inspectPort = 0;  // 0: any free port
  bool locked = false;            // the device starts locked (data protection)
  bool diskFull = false;          // the device's disk starts full
};

// The running application as the bridge and the inspector see it. The
// inspector's store is the store module of the running runtime, reached
// through the main loop, so that the inspector works on the same store
// instance and store queue as the bridge. Its requests wait on that queue
// behind the bridge's, and a group commit the module holds is flushed before
// them.
//
// run() is safe from any thread and answers false before open() and after
// close(); device() is the session's, from open() on. The bridge's calls
// come on the main thread, between the two. A reload or the end of the
// session holds the lock, so no inspector request sees a store being torn
// down.
class Session final : public InspectorStore, public BridgeTarget {
 public:
  bool run(const std::function<void(datastore::Store&)>& operation) override {
    std::lock_guard lock(mutex_);
    if (!loop_) return false;
    auto* module = dynamic_cast<datastore::KeyValueStore*>(loop_->module(datastore::kModuleName));
    if (!module) return false;
    module->methodQueue().sync([&] { operation(module->store()); });
    return true;
  }

  DeviceConditions* device() override {
    std::lock_guard lock(mutex_);
    return conditions_;
  }

  platform::NativeModule* module(std::string_view name) override { return loop_->module(name); }
  bool openURL(const std::string& url, const platform::Object& options) override {
    return loop_->openURL(platform::Url(url), options);
  }
  void reload() override {
    std::lock_guard lock(mutex_);
    loop_->reload();
  }
  // On the main thread, where the device posts its memory warning.
  void changeDevice(DeviceChange change) override { conditions_->change(change); }

  // The session's main loop, up from now on, and its device's conditions,
  // which must outlive this object.
  void open(platform::MainLoop& loop, DeviceConditions& conditions) {
    std::lock_guard lock(mutex_);
    loop_ = &loop;
    conditions_ = &conditions;
  }

  void close() {
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
  }

 private:
  platform::MainLoop* loop_ = nullptr;
  DeviceConditions* conditions_ = nullptr;
  std::mutex mutex_;
};

enum class ServingEnd { kInputEnded, kStopped, kInputFailed };

// Feeds the bridge one request a line, each held only up to kMaxRequestBytes:
// a longer line is answered with an error (and the next line served) instead
// of being read into memory whole, and so is a request the process cannot
// find the memory for. Ends with the input, or as soon as a stop is asked
// for; when the input fails, says so on standard error.
ServingEnd serveRequestLines(InputReader& in, Bridge& bridge) {
  static_assert(InputReader::kLinePadding >= platform::kJsonPadding);
  std::string_view line;
  while (true) {
    switch (in.readLine(line, kMaxRequestBytes)) {
      case InputReader::Status::kOk:
        try {
          bridge.handleLine(line, /*padded=*/true);
        } catch (const std::bad_alloc&) {
          // The request's own copies did not fit; the host goes on without it.
          bridge.refuseLine("the request is too large to hold in memory; it was not served");
        }
        break;
      case InputReader::Status::kTooLarge:
        bridge.refuseLine("the line is longer than " + std::to_string(kMaxRequestBytes >> 20) +
                          " MiB, the most a request may hold; it was not read");
        break;
      case InputReader::Status::kEnd:
        return ServingEnd::kInputEnded;
      case InputReader::Status::kStopped:
        return ServingEnd::kStopped;
      case InputReader::Status::kFailed:
        std::cerr << "strivora: cannot read standard input: " << in.reason() << '\n';
        return ServingEnd::kInputFailed;
    }
  }
}

constexpr const char* kTerminalHint =
    "strivora: serving the bridge. Type one JSON request a line, for example\n"
    "  {\"id\":1,\"module\":\"KeyValueStore\",\"method\":\"listKeys\",\"args\":[]}\n"
    "and end with Ctrl-D.\n";

void addRunCommand(CLI::App& cli, RunOptions& options) {
  CLI::App* run =
      cli.add_subcommand("run", "Launch the app and serve the bridge on standard input");
  addAppOptions(*run, options.app);
  run->add_option("--open-url", options.openURLs,
                  "A URL the system asks the app to open after launch (repeatable, in order)");
  run->add_flag("--inspect", options.inspect,
                "Serve the store inspector, a local web page of the store, while the app runs; "
                "its address goes to standard error");
  run->add_option("--inspect-port", options.inspectPort,
                  "The inspector's port on 127.0.0.1 (default: any free port)")
      ->transform(decimalPort())
      ->needs("--inspect");
  run->add_flag("--locked", options.locked,
                "Start with the device locked: its data protection keeps the container's files "
                "closed until the bridge's {\"device\": \"unlock\"} request");
  run->add_flag("--disk-full", options.diskFull,
                "Start with the device's disk full until the bridge's {\"device\": \"freeDisk\"} "
                "request");
}

// Runs the application with the container claimed for the whole session
// (reloads included); answers the exit status: 1 when the container is in
// use or the input failed; or the termination that ended the launch. `argv`
// is handed to the process entry as the device would. A stop asked for
// through `in` ends the bridge: the requests in progress finish and answer,
// the ones not begun are answered with an error.
platform::Result<int, platform::Termination> runApp(const RunOptions& options, int argc,
                                                    char** argv, InputReader& in,
                                                    std::ostream& out) {
  std::optional<OpenedApp> app = openApp(options.app, std::cerr);
  if (!app) return 2;
  // The inspector's port is taken before the container is touched, so that a
  // port in use ends the run with nothing claimed, made or taken over.
  Session session;
  InspectorServer inspector(session, {.port = options.inspectPort, .limits = {}});
  if (options.inspect) {
    if (auto bound = inspector.bind(); !bound) {
      std::cerr << "strivora: cannot serve the inspector: " << bound.error() << '\n';
      return 1;
    }
  }
  const platform::AppPackage& package = *app->package;
  platform::StderrLogChannel log;
  const std::unique_ptr<StoreHost> storeHost =
      StoreHost::claim(package, app->container, log, MissingContainer::kCreate, std::cerr,
                       {.locked = options.locked, .diskFull = options.diskFull});
  if (!storeHost) return kContainerUnavailable;
  // The store's thread is up and idle on a processor of its own by the time
  // the first request comes, while the app launches.
  storeHost->process().queue().startThread();
  platform::ModuleRegistry modules;
  datastore::registerKeyValueStore(modules, storeHost->process());
  platform::DefaultHostedClients clients(package, log);

  platform::ApplicationEnvironment environment{
      .package = package, .log = log, .modules = modules, .clients = clients.clients()};
  for (const std::string& url : options.openURLs) {
    environment.openURLEvents.push_back({platform::Url(url), platform::Object{}});
  }
  ServingEnd served = ServingEnd::kInputEnded;
  bool inspectorFailed = false;
  environment.runLoopBody = [&](platform::MainLoop& loop) {
    session.open(loop, storeHost->conditions());
    if (options.inspect) {
      auto started = inspector.start();
      if (started) {
        std::cerr << "Inspector: " << inspector.address() << std::endl;
      } else {
        std::cerr << "strivora: cannot serve the inspector: " << started.error() << '\n';
      }
      // An inspector nobody can find the address of is not served.
      inspectorFailed = !started || !std::cerr;
    }
    if (!inspectorFailed) {
      if (isatty(in.fd())) std::cerr << kTerminalHint;
      Bridge bridge(session, out);
      served = serveRequestLines(in, bridge);
      if (served == ServingEnd::kStopped) bridge.abandonPending();
      bridge.drain();
    }
    inspector.stop();
    session.close();
  };
  const platform::Result<int, platform::Termination> status =
      shell::strivoraMain(argc, argv, environment);
  if (!status) return status;
  return served == ServingEnd::kInputFailed || inspectorFailed ? 1 : status.value();
}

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
