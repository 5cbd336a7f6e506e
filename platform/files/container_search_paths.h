// Where the desktop host finds its folders. A folder stands for the
// application's container (its sandbox), laid out as on the device, so that a
// container copied off a simulator or device works as it is; what is installed
// beside the host (its data under ../share) is found from the running
// executable's path, wherever it was installed or copied to.
//
// Immutable after construction, so safe to share between threads.
// defaultContainer() reads the environment and is safe from any thread as
// long as nothing changes the environment meanwhile.
#pragma once

#include <string>
#include <utility>

#include "platform/base/result.h"
#include "platform/files/app_package.h"

namespace strivora::platform {

class ContainerSearchPaths final : public SearchPaths {
 public:
  explicit ContainerSearchPaths(Path container) : container_(std::move(container)) {}

  Path documentsDirectory() const override { return container_ / "Documents"; }
  Path applicationSupportDirectory() const override {
    return container_ / "Library" / "Application Support";
  }

 private:
  Path container_;
};

// The container the host uses when none is named:
// $XDG_DATA_HOME/strivora/<bundleIdentifier>, or
// <home>/.local/share/strivora/<bundleIdentifier> when XDG_DATA_HOME is unset
// or empty. The home folder is $HOME, or the user database's entry when HOME
// is unset or empty.
Path defaultContainer(const std::string& bundleIdentifier);

// The absolute path of the running executable, links resolved. Fails with
// the file error of reading /proc/self/exe (no procfs mounted, for example).
Result<Path> executablePath();

}  // namespace strivora::platform
