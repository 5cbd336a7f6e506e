// The configuration file that the Firebase and Google sign-in clients share:
// `GoogleService-Info.plist` in the application package. Reading has no side
// effects; safe from any thread.
#pragma once

#include <string_view>

#include "platform/base/result.h"
#include "platform/base/value.h"
#include "platform/files/app_package.h"

namespace strivora::platform {

inline constexpr std::string_view kGoogleServiceInfoName = "GoogleService-Info";
inline constexpr std::string_view kGoogleServiceInfoExtension = "plist";
inline constexpr std::string_view kGoogleAppIdKey = "GOOGLE_APP_ID";
inline constexpr std::string_view kReversedClientIdKey = "REVERSED_CLIENT_ID";

// The file's dictionary. Fails with kFileNoSuchFile when the package has no
// such file, and with the property-list reader's error when it cannot be read.
Result<Object> readGoogleServiceInfo(const AppPackage& package);

// The text under `key` of `info`, or empty when absent or not text.
std::string_view textMember(const Object& info, std::string_view key);

}  // namespace strivora::platform
