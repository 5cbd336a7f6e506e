// The options every command shares: which application package, and which
// container stands for the application's sandbox; and the check of a port
// option.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/clients/plist_app_package.h"

namespace strivora::host {

struct AppOptions {
  std::string app;        // the package folder
  std::string container;  // empty: the default container of the bundle identifier
};

void addAppOptions(CLI::App& command, AppOptions& options);

// The check of a port option (`store serve --port`, `run --inspect-port`): a
// decimal number from 0 to 65535 and nothing else, so that neither an empty
// text nor another base (0x50, or 080 read as octal) names a port other than
// the one meant.
CLI::Validator decimalPort();

// One line for the help: which package is used without --app.
std::string defaultAppSummary();

// The package and the container folder the options name.
struct OpenedApp {
  std::unique_ptr<platform::PlistAppPackage> package;
  platform::Path container;
};

// None after a message to `err` when the package cannot be opened.
std::optional<OpenedApp> openApp(const AppOptions& options, std::ostream& err);

}  // namespace strivora::host
