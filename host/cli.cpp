#include "host/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>
#include <string_view>

#include "host/checked_output.h"
#include "host/input_reader.h"
#include "host/run_command.h"
#include "host/stop_signals.h"
#include "host/store_command.h"

namespace strivora::host {

namespace {

// The status a command ends with, once its output has gone out: 128 + the
// signal that stopped it (unless a stop is how it ends; a store command then
// says what it did), 1 when its output could not be written (whatever the
// command answered), or its own status.
int finish(int status, CheckedOutput& output, const StopSignals& stop, const StoreCommand* store) {
  output.stream().flush();
  const bool stopIsTheEnd = store && store->servesUntilStopped();
  if (stop.signal() != 0 && !stopIsTheEnd) {
    // Once the output is out: a signal that came while it went still counts.
    if (store) store->explainStop(stop.signal(), std::cerr);
    return stop.exitStatus(status);
  }
  if (output.failed()) {
    std::cerr << "strivora: cannot write to standard output: " << output.reason() << '\n';
    return 1;
  }
  return status;
}

}  // namespace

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
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = store ? store->usageStatus(cli.exit(error)) : cli.exit(error);
    // --help and --version print to standard output too.
    if (!std::cout.flush()) {
      std::cerr << "strivora: cannot write to standard output\n";
      return 1;
    }
    return status;
  }

  StopSignals stop;
  // Output that is lost stops a session at once: nobody would get its answers.
  CheckedOutput output(STDOUT_FILENO, [&stop] { stop.stop(); });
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

}  // namespace strivora::host
