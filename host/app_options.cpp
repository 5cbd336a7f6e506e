#include "host/app_options.h"

#include "platform/files/container_search_paths.h"

namespace strivora::host {

void addAppOptions(CLI::App& command, AppOptions& options) {
  options.app = STRIVORA_DEFAULT_APP;
  command.add_option("--app", options.app, "The application package folder")->capture_default_str();
  command.add_option("--container", options.container,
                     "The application's container (default: "
                     "$XDG_DATA_HOME/strivora/<bundle identifier>)");
}

platform::Result<OpenedApp> openApp(const AppOptions& options) {
  auto package = platform::PlistAppPackage::open(options.app);
  if (!package) return package.error();
  OpenedApp opened;
  opened.package = std::move(package).value();
  opened.container = options.container.empty()
                         ? platform::defaultContainer(opened.package->bundleIdentifier())
                         : platform::Path(options.container);
  return opened;
}

}  // namespace strivora::host
