#include "platform/clients/facebook_client.h"

#include <cstdint>
#include <variant>

#include "platform/base/json.h"

namespace strivora::platform {
namespace {

std::string describe(const std::optional<Object>& options) {
  return options ? toJson(Value(*options)) : std::string("none");
}

}  // namespace

bool DefaultFacebookClient::applicationDidFinishLaunchingWithOptions(
    Application& /*application*/, const std::optional<Object>& launchOptions) {
  log_.log(LogLevel::kInfo,
           "Facebook: launch hook with launch options " + describe(launchOptions) + ": true");
  return true;
}

bool DefaultFacebookClient::applicationOpenURLOptions(Application& /*application*/, const Url& url,
                                                      const Object& options) {
  std::optional<std::string> scheme = urlScheme();
  bool handled = scheme && url.hasScheme(*scheme);
  log_.log(LogLevel::kInfo, "Facebook: open URL " + url.redactedString() + " with options " +
                                toJson(Value(options)) + ": " + (handled ? "handled" : "declined"));
  return handled;
}

std::optional<std::string> DefaultFacebookClient::urlScheme() const {
  std::optional<Value> appId = package_.infoValue(std::string(kFacebookAppIdKey));
  if (!appId) return std::nullopt;
  if (appId->isString() && !appId->asString().empty()) return "fb" + appId->asString();
  // An id stored as an integer gives the same scheme as text: 1234567890 becomes "fb1234567890".
  if (const auto* number = std::get_if<std::int64_t>(&appId->storage())) {
    return "fb" + std::to_string(*number);
  }
  return std::nullopt;
}

}  // namespace strivora::platform
