// What the process gives its main loop: on a device these come from the
// operating system and the linked frameworks; a host fills them in before it
// calls the process entry. Read-only while the main loop runs; the objects it
// refers to must outlive the main loop.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/clients/hosted_clients.h"
#include "platform/device/window.h"
#include "platform/files/app_package.h"
#include "platform/framework/native_module.h"

namespace strivora::platform {

class MainLoop;

// A request of the system to open a URL, delivered after launch.
struct OpenURLEvent {
  Url url;
  Object options;
};

// What the main loop does after launch and the queued URL events, on the main
// thread; the loop ends when it returns.
using RunLoopBody = std::function<void(MainLoop& loop)>;

struct ApplicationEnvironment {
  const AppPackage& package;      // the main application package
  LogChannel& log;                // the script framework's log channel
  const ModuleRegistry& modules;  // the native modules each runtime creates
  HostedClients clients;
  std::optional<Object> launchOptions = {};      // absent unless the system gives some
  std::vector<OpenURLEvent> openURLEvents = {};  // delivered in order, after launch
  RunLoopBody runLoopBody = {};                  // none: the loop ends after the events
  Screen mainScreen = Screen::standard();
};

}  // namespace strivora::platform
