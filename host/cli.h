// The command line of the strivora executable.
#pragma once

namespace strivora::host {

// Parses the command line and runs the chosen command; returns the exit status.
int runCli(int argc, char** argv);

}  // namespace strivora::host
