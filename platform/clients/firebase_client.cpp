/*
 * Reads the service file, requires a non-empty app id, then keeps the dictionary and logs. Both
 * failures return before options_ is touched.
 */
#include "platform/clients/firebase_client.h"

#include <string>

#include "platform/clients/google_service_info.h"

namespace strivora::platform {

Result<void, FirebaseConfigurationError> DefaultFirebaseClient::configure() {
  Result<Object> info = readGoogleServiceInfo(package_);
  if (!info) {
    return FirebaseConfigurationError{"Firebase could not be configured: " +
                                      info.error().description};
  }
  // Copied because textMember() returns a view into info, whose dictionary is moved away before
  // the id is logged.
  std::string appId(textMember(info.value(), kGoogleAppIdKey));
  if (appId.empty()) {
    return FirebaseConfigurationError{
        "Firebase could not be configured: GoogleService-Info.plist has no GOOGLE_APP_ID."};
  }
  options_ = std::move(info).value();
  log_.log(LogLevel::kInfo, "Firebase: configure: configured the default app " + appId);
  return {};
}

}  // namespace strivora::platform
