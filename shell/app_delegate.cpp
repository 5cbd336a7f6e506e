/*
 * Makes the delegate class known to the main loop by name during static initialisation, then
 * answers the launch, URL and bundle-location callbacks of the instance that the loop builds. A
 * launch stores the base's settings, configures Firebase, tells Facebook and enters the base last,
 * which asks back for the bundle location while it starts the runtime. Everything reached outside
 * comes from the services given at construction.
 */
#include "shell/app_delegate.h"

#include <memory>
#include <string>

namespace strivora::shell {
namespace {

// The main loop finds the delegate class by its name, as the device does.
[[maybe_unused]] const bool kRegistered = platform::DelegateClassRegistry::shared().registerClass(
    AppDelegate::className(), [](const platform::ApplicationEnvironment& environment) {
      return std::make_unique<AppDelegate>(AppDelegateServices{
          .framework = {.log = environment.log, .modules = environment.modules},
          .clients = environment.clients,
          .package = environment.package,
      });
    });

}  // namespace

AppDelegate::AppDelegate(const AppDelegateServices& services)
    : ScriptFrameworkDelegate(services.framework),
      clients_(services.clients),
      package_(services.package) {}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(
    platform::Application& application, const std::optional<platform::Object>& launchOptions) {
  // Both settings go in before the base's launch handling, which builds the root view from them,
  // and replace whatever was set earlier.
  setRootComponentName(std::string(kRootComponentName));
  setInitialProperties(platform::Object{});
  if (auto configured = clients_.firebase.configure(); !configured) {
    // An unconfigurable client is a packaging fault: the launch ends here.
    application.terminate({configured.error().message});
    return false;
  }
  // The client's answer is dropped, so a false from Facebook does not fail the launch.
  clients_.facebook.applicationDidFinishLaunchingWithOptions(application, launchOptions);
  return ScriptFrameworkDelegate::applicationDidFinishLaunchingWithOptions(application,
                                                                           launchOptions);
}

bool AppDelegate::applicationOpenURLOptions(platform::Application& application,
                                            const platform::Url& url,
                                            const platform::Object& options) {
  // The short circuit keeps Google from seeing a URL that Facebook took.
  return clients_.facebook.applicationOpenURLOptions(application, url, options) ||
         clients_.googleSignIn.handleURL(url);
}

std::optional<platform::Url> AppDelegate::getBundleURL() const {
  std::optional<platform::Path> path = package_.pathForResource("main", "jsbundle");
  if (!path) return std::nullopt;
  return platform::Url::fileURLWithPath(*path);
}

platform::Result<int, platform::Termination> strivoraMain(
    int argc, char** argv, const platform::ApplicationEnvironment& environment) {
  // Declared before the loop starts, so it closes after the loop has returned.
  platform::AutoreleaseScope scope;
  return platform::UIApplicationMain(argc, argv, nullptr, AppDelegate::className(), environment);
}

}  // namespace strivora::shell
