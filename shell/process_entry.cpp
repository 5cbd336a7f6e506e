/*
 * Keeps one autorelease scope open while the platform's main loop runs, and passes the delegate
 * class by name, not as an instance.
 */
#include "shell/process_entry.h"

#include "platform/device/application_main.h"
#include "shell/app_delegate.h"

namespace strivora::shell {

platform::Result<int, platform::Termination> strivoraMain(
    int argc, char** argv, const platform::ApplicationEnvironment& environment) {
  platform::AutoreleaseScope scope;
  return platform::UIApplicationMain(argc, argv, nullptr, AppDelegate::className(), environment);
}

}  // namespace strivora::shell
