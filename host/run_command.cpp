#include "host/run_command.h"

#include <unistd.h>

#include <iostream>
#include <mutex>
#include <new>
#include <optional>

#include "datastore/engine/store_names.h"
#include "datastore/module/key_value_store.h"
#include "host/bridge.h"
#include "host/inspector/inspector_server.h"
#include "host/store_host.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/clients/hosted_clients.h"
#include "platform/device/main_loop.h"
#include "shell/process_entry.h"

namespace strivora::host {

namespace {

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
          // Parsed where it lies in the reader's buffer: a request of
          // megabytes is not copied before it is read.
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

}  // namespace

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

}  // namespace strivora::host
