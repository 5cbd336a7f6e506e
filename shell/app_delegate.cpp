#include "shell/app_delegate.h"

#include <memory>
#include <string>

#include "platform/device/application_main.h"
#include "shell/bundle_locator.h"
#include "shell/url_router.h"

namespace strivora::shell {
namespace {

// The main loop finds the delegate class by its name, as the device does.
[[maybe_unused]] const bool kRegistered = platform::DelegateClassRegistry::shared().registerClass(
    AppDelegate::className(), [](const platform::ApplicationEnvironment& environment) {
      return std::make_unique<AppDelegate>(AppDelegateServices::from(environment));
    });

}  // namespace

AppDelegateServices AppDelegateServices::from(const platform::ApplicationEnvironment& environment) {
  return AppDelegateServices{
      .framework = {.log = environment.log, .modules = environment.modules},
      .clients = environment.clients,
      .package = environment.package,
  };
}

const char* AppDelegate::className() { return "AppDelegate"; }

AppDelegate::AppDelegate(const AppDelegateServices& services)
    : ScriptFrameworkDelegate(services.framework),
      clients_(services.clients),
      package_(services.package) {}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(
    platform::Application& application, const std::optional<platform::Object>& launchOptions) {
  setRootComponentName(std::string(kRootComponentName));
  setInitialProperties(platform::Object{});
  if (auto configured = clients_.firebase.configure(); !configured) {
    // An unconfigurable client is a packaging fault: the launch ends here.
    application.terminate({configured.error().message});
    return false;
  }
  clients_.facebook.applicationDidFinishLaunchingWithOptions(application, launchOptions);
  return ScriptFrameworkDelegate::applicationDidFinishLaunchingWithOptions(application,
                                                                           launchOptions);
}

bool AppDelegate::applicationOpenURLOptions(platform::Application& application,
                                            const platform::Url& url,
                                            const platform::Object& options) {
  return routeOpenURL(clients_, application, url, options);
}

std::optional<platform::Url> AppDelegate::bundleURLForRuntime(
    platform::ScriptRuntime& /*runtime*/) {
  return getBundleURL();
}

std::optional<platform::Url> AppDelegate::getBundleURL() const { return locateBundle(package_); }

}  // namespace strivora::shell
