// `strivora run`: the process entry and the main loop with the store served
// over the bridge on standard input, until standard input ends.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/app_options.h"
#include "host/input_reader.h"
#include "platform/base/result.h"
#include "platform/device/application.h"

namespace strivora::host {

struct RunOptions {
  AppOptions app;
  std::vector<std::string> openURLs;
  bool inspect = false;           // serve the store inspector while the session runs
  std::uint16_t inspectPort = 0;  // 0: any free port
  bool locked = false;            // the device starts locked (data protection)
  bool diskFull = false;          // the device's disk starts full
};

void addRunCommand(CLI::App& cli, RunOptions& options);

// Runs the application with the container claimed for the whole session
// (reloads included); answers the exit status: 1 when the container is in
// use or the input failed; or the termination that ended the launch. `argv`
// is handed to the process entry as the device would. A stop asked for
// through `in` ends the bridge: the requests in progress finish and answer,
// the ones not begun are answered with an error.
platform::Result<int, platform::Termination> runApp(const RunOptions& options, int argc,
                                                    char** argv, InputReader& in,
                                                    std::ostream& out);

}  // namespace strivora::host
