// The application delegate, and the process entry that runs it: the delegate
// launches the script bundle, tells the runtime where it lies and routes the
// URLs the app is asked to open to the clients. No state of its own beyond the
// base's two settings; its services stand for the device's shared instances,
// so that tests can hand in substitutes. Main thread only, like every delegate
// callback.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/result.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/clients/hosted_clients.h"
#include "platform/device/application.h"
#include "platform/device/application_main.h"
#include "platform/device/script_framework_delegate.h"
#include "platform/files/app_package.h"
#include "platform/framework/script_runtime.h"

namespace strivora::shell {

// The name under which the bundle registers its root component.
inline constexpr std::string_view kRootComponentName = "strivoramobile";

// What AppDelegate reaches outside itself; all must outlive it.
struct AppDelegateServices {
  platform::ScriptFrameworkServices framework;
  platform::HostedClients clients;
  const platform::AppPackage& package;  // the main application package
};

class AppDelegate : public platform::ScriptFrameworkDelegate {
 public:
  // The name under which the class is registered with the main loop.
  static const char* className() { return "AppDelegate"; }

  explicit AppDelegate(const AppDelegateServices& services);

  // Root component, initial properties, Firebase, the Facebook launch hook,
  // then the base's launch handling, whose answer (true) it returns. When
  // Firebase cannot be configured, it terminates the application with the
  // client's message and answers false, before anything else.
  bool applicationDidFinishLaunchingWithOptions(
      platform::Application& application,
      const std::optional<platform::Object>& launchOptions) override;

  // The Facebook client is offered the URL first, with the application and
  // the options; only when it declines is the URL alone passed to the Google
  // sign-in client. No other handler is ever asked, and nothing is logged.
  bool applicationOpenURLOptions(platform::Application& application, const platform::Url& url,
                                 const platform::Object& options) override;

  std::optional<platform::Url> bundleURLForRuntime(platform::ScriptRuntime& /*runtime*/) override {
    return getBundleURL();
  }

  // The file URL of the resource "main" of type "jsbundle" in the package, or
  // none when the package lacks it. There is deliberately no other source (no
  // development server, no fallback file).
  std::optional<platform::Url> getBundleURL() const;

 private:
  platform::HostedClients clients_;
  const platform::AppPackage& package_;
};

// What `main` does on the device: runs the platform's main loop with AppDelegate
// as the delegate class, in one autorelease scope, on the calling thread (which
// becomes the main thread). Answers the loop's exit status, or the termination
// that ended the launch (a Firebase client that cannot be configured).
platform::Result<int, platform::Termination> strivoraMain(
    int argc, char** argv, const platform::ApplicationEnvironment& environment);

}  // namespace strivora::shell
