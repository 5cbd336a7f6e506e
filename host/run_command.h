// `strivora run`: the process entry and the main loop with the store served
// over the bridge on standard input, until standard input ends.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/app_options.h"

namespace strivora::host {

struct RunOptions {
  AppOptions app;
  std::vector<std::string> openURLs;
};

void addRunCommand(CLI::App& cli, RunOptions& options);

// Runs the application; answers the exit status. `argv` is handed to the
// process entry as the device would.
int runApp(const RunOptions& options, int argc, char** argv, std::istream& in, std::ostream& out);

}  // namespace strivora::host
