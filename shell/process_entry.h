// The process entry: what `main` does on the device. It opens an autorelease
// scope around the whole run and hands control to the platform's main loop
// with AppDelegate as the application delegate class. The executable's own
// `main` builds the environment and calls strivoraMain().
//
// Runs on the thread that calls it, which becomes the main thread.
#pragma once

#include "platform/base/result.h"
#include "platform/device/application.h"
#include "platform/device/application_main.h"

namespace strivora::shell {

// Answers the exit status that the main loop returns, or the termination that
// ended the launch (a Firebase client that cannot be configured).
platform::Result<int, platform::Termination> strivoraMain(
    int argc, char** argv, const platform::ApplicationEnvironment& environment);

}  // namespace strivora::shell
