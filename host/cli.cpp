#include "host/cli.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "host/run_command.h"
#include "host/store_command.h"
#include "platform/clients/firebase_client.h"

namespace strivora::host {

int runCli(int argc, char** argv) {
  CLI::App cli{"strivora: the native core of the Strivora app, on a desktop host"};
  cli.set_version_flag("--version", "strivora " STRIVORA_VERSION);
  cli.require_subcommand(1);
  RunOptions run;
  addRunCommand(cli, run);
  StoreCommand store(cli);
  cli.footer(defaultAppSummary());  // after the commands, which would inherit it
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return store.usageStatus(cli.exit(error));
  }

  try {
    if (cli.got_subcommand("run")) return runApp(run, argc, argv, std::cin, std::cout);
    if (store.chosen()) return store.run(std::cin, std::cout, std::cerr);
  } catch (const platform::FirebaseConfigurationError& error) {
    // The shell lets the client's failure pass, as on the device, where it
    // ends the process; here it ends with its message.
    std::cerr << "strivora: the app stopped at launch: " << error.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace strivora::host
