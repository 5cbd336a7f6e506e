#include "shell/process_entry.h"

#include <string>

#include "platform/device/application_main.h"
#include "shell/app_delegate.h"

namespace strivora::shell {

platform::Result<int, platform::Termination> strivoraMain(
    int argc, char** argv, const platform::ApplicationEnvironment& environment) {
  platform::AutoreleaseScope scope;
  std::string delegateClassName = AppDelegate::className();
  return platform::UIApplicationMain(argc, argv, nullptr, delegateClassName.c_str(), environment);
}

}  // namespace strivora::shell
