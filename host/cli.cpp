#include "host/cli.h"

#include <CLI/CLI.hpp>

namespace strivora::host {

int runCli(int argc, char** argv) {
  CLI::App app{"strivora: the native core of the Strivora app, on a desktop host"};
  app.require_subcommand(1);
  app.add_subcommand("run", "Launch the app and serve the bridge on standard input");
  CLI11_PARSE(app, argc, argv);
  return 0;
}

}  // namespace strivora::host
