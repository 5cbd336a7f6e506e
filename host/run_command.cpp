#include "host/run_command.h"

#include <unistd.h>

#include <iostream>
#include <optional>

#include "datastore/key_value_store.h"
#include "host/bridge.h"
#include "host/container_claim.h"
#include "host/request_lines.h"
#include "host/store_host.h"
#include "platform/base/stderr_log.h"
#include "platform/clients/hosted_clients.h"
#include "platform/device/main_loop.h"
#include "shell/process_entry.h"

namespace strivora::host {

namespace {

// The bridge's view of the running application.
class MainLoopTarget final : public BridgeTarget {
 public:
  explicit MainLoopTarget(platform::MainLoop& loop) : loop_(loop) {}
  platform::NativeModule* module(std::string_view name) override { return loop_.module(name); }
  bool openURL(const std::string& url, const platform::Object& options) override {
    return loop_.openURL(platform::Url(url), options);
  }
  void reload() override { loop_.reload(); }

 private:
  platform::MainLoop& loop_;
};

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
}

platform::Result<int, platform::Termination> runApp(const RunOptions& options, int argc,
                                                    char** argv, InputReader& in,
                                                    std::ostream& out) {
  platform::Result<OpenedApp> app = openApp(options.app);
  if (!app) {
    std::cerr << "strivora: cannot open the application package: " << app.error().description
              << '\n';
    return 2;
  }
  const std::optional<platform::ContainerLock> claim =
      claimContainer(app.value().container, MissingContainer::kCreate, std::cerr);
  if (!claim) return kContainerUnavailable;
  const platform::AppPackage& package = *app.value().package;
  platform::StderrLogChannel log;
  StoreHost storeHost(package, app.value().container, log);
  platform::ModuleRegistry modules;
  datastore::registerKeyValueStore(modules, storeHost.process());
  platform::DefaultHostedClients clients(package, log);

  platform::ApplicationEnvironment environment{
      .package = package, .log = log, .modules = modules, .clients = clients.clients()};
  for (const std::string& url : options.openURLs) {
    environment.openURLEvents.push_back({platform::Url(url), platform::Object{}});
  }
  ServingEnd served = ServingEnd::kInputEnded;
  environment.runLoopBody = [&in, &out, &served](platform::MainLoop& loop) {
    if (isatty(in.fd())) std::cerr << kTerminalHint;
    MainLoopTarget target(loop);
    Bridge bridge(target, out);
    served = serveRequestLines(in, bridge);
    if (served == ServingEnd::kStopped) bridge.abandonPending();
    bridge.drain();
  };
  const platform::Result<int, platform::Termination> status =
      shell::strivoraMain(argc, argv, environment);
  if (!status) return status;
  return served == ServingEnd::kInputFailed ? 1 : status.value();
}

}  // namespace strivora::host
