#include "platform/clients/google_sign_in_client.h"

#include <string>
#include <string_view>

#include "platform/clients/google_service_info.h"

namespace strivora::platform {

bool DefaultGoogleSignInClient::handleURL(const Url& url) {
  Result<Object> info = readGoogleServiceInfo(package_);
  std::string_view scheme = info ? textMember(info.value(), kReversedClientIdKey) : "";
  bool handled = !scheme.empty() && url.hasScheme(scheme);
  std::string text = "Google sign-in: handle URL " + url.redactedString() + ": ";
  text += handled ? "handled" : "declined";
  if (!info) text += " (" + info.error().description + ")";
  log_.log(LogLevel::kInfo, text);
  return handled;
}

}  // namespace strivora::platform
