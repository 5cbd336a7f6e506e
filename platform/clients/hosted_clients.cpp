#include "platform/clients/hosted_clients.h"

#include <cstdint>
#include <string_view>
#include <variant>

#include "platform/base/json.h"
#include "platform/clients/plist_app_package.h"

namespace strivora::platform {
namespace {

// The configuration file that the Firebase and Google sign-in clients share.
constexpr char kGoogleServiceInfoName[] = "GoogleService-Info";
constexpr char kGoogleServiceInfoExtension[] = "plist";
constexpr char kGoogleAppIdKey[] = "GOOGLE_APP_ID";
constexpr char kReversedClientIdKey[] = "REVERSED_CLIENT_ID";
// The key in Info.plist that names the package's Facebook application.
constexpr char kFacebookAppIdKey[] = "FacebookAppID";

// The file's dictionary. Fails with kFileNoSuchFile when the package has no
// such file, and with the property-list reader's error when it cannot be read.
Result<Object> readGoogleServiceInfo(const AppPackage& package) {
  std::optional<Path> path =
      package.pathForResource(kGoogleServiceInfoName, kGoogleServiceInfoExtension);
  if (!path) {
    return PlatformError{kFileNoSuchFile, "The application package " + package.path().string() +
                                              " holds no " + kGoogleServiceInfoName + "." +
                                              kGoogleServiceInfoExtension + "."};
  }
  return readPropertyList(*path);
}

// The text under `key` of `info`, or empty when absent or not text.
std::string_view textMember(const Object& info, std::string_view key) {
  const Value* value = info.find(key);
  return value != nullptr && value->isString() ? value->asString() : std::string_view();
}

// The scheme the Facebook client claims, or none without an app id.
std::optional<std::string> facebookScheme(const AppPackage& package) {
  std::optional<Value> appId = package.infoValue(kFacebookAppIdKey);
  if (!appId) return std::nullopt;
  if (appId->isString() && !appId->asString().empty()) return "fb" + appId->asString();
  if (const auto* number = std::get_if<std::int64_t>(&appId->storage())) {
    return "fb" + std::to_string(*number);
  }
  return std::nullopt;
}

}  // namespace

Result<void, FirebaseConfigurationError> DefaultFirebaseClient::configure() {
  Result<Object> info = readGoogleServiceInfo(package_);
  if (!info) {
    return FirebaseConfigurationError{"Firebase could not be configured: " +
                                      info.error().description};
  }
  std::string appId(textMember(info.value(), kGoogleAppIdKey));
  if (appId.empty()) {
    return FirebaseConfigurationError{
        "Firebase could not be configured: GoogleService-Info.plist has no GOOGLE_APP_ID."};
  }
  options_ = std::move(info).value();
  log_.log(LogLevel::kInfo, "Firebase: configure: configured the default app " + appId);
  return {};
}

bool DefaultFacebookClient::applicationDidFinishLaunchingWithOptions(
    Application& /*application*/, const std::optional<Object>& launchOptions) {
  const std::string options = launchOptions ? toJson(Value(*launchOptions)) : "none";
  log_.log(LogLevel::kInfo, "Facebook: launch hook with launch options " + options + ": true");
  return true;
}

bool DefaultFacebookClient::applicationOpenURLOptions(Application& /*application*/, const Url& url,
                                                      const Object& options) {
  std::optional<std::string> scheme = facebookScheme(package_);
  bool handled = scheme && url.hasScheme(*scheme);
  log_.log(LogLevel::kInfo, "Facebook: open URL " + url.redactedString() + " with options " +
                                toJson(Value(options)) + ": " + (handled ? "handled" : "declined"));
  return handled;
}

bool DefaultGoogleSignInClient::handleURL(const Url& url) {
  Result<Object> info = readGoogleServiceInfo(package_);
  std::string_view scheme = info ? textMember(info.value(), kReversedClientIdKey) : "";
  bool handled = !scheme.empty() && url.hasScheme(scheme);
  log_.log(LogLevel::kInfo, "Google sign-in: handle URL " + url.redactedString() + ": " +
                                (handled ? "handled" : "declined") +
                                (info ? "" : " (" + info.error().description + ")"));
  return handled;
}

}  // namespace strivora::platform
