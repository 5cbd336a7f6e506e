// The platform's application main entry: creates the application object and
// the application delegate (by class name), and runs the main loop on the
// calling thread, which becomes the main thread.
//
// On a device the process's environment is implicit; here it is handed in, so
// that a host (or a test) decides the package, the log channel, the modules,
// the hosted clients, the launch options, the URL events and the loop body.
#pragma once

#include "platform/base/result.h"
#include "platform/device/application.h"
#include "platform/device/application_environment.h"

namespace strivora::platform {

// Runs the application until the main loop ends and answers its exit status,
// or the termination with which a delegate callback ended the application.
// `principalClassName` null (or kApplicationClassName) means the default
// application class. When a class name names no class, that is logged at
// error level and the answer is 1, without launching.
Result<int, Termination> UIApplicationMain(int argc, char** argv, const char* principalClassName,
                                           const char* delegateClassName,
                                           const ApplicationEnvironment& environment);

}  // namespace strivora::platform
