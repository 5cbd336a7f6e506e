// The options every command shares: which application package, and which
// container stands for the application's sandbox.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>

#include "platform/clients/plist_app_package.h"

namespace strivora::host {

struct AppOptions {
  std::string app;        // the package folder
  std::string container;  // empty: the default container of the bundle identifier
};

void addAppOptions(CLI::App& command, AppOptions& options);

// One line for the help: which package is used without --app.
std::string defaultAppSummary();

// The package and the container folder the options name.
struct OpenedApp {
  std::unique_ptr<platform::PlistAppPackage> package;
  platform::Path container;
};

// Fails with a message for people when the package cannot be opened.
platform::Result<OpenedApp> openApp(const AppOptions& options);

}  // namespace strivora::host
