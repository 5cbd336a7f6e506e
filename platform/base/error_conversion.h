// The script framework's conversion of a platform error into the map it hands
// to the bundle: "code" ("E", the upper-cased error domain and the decimal
// code), "message" (the localized description), "domain", "userInfo" (or
// null) and "nativeStackIOS" (the native call stack as texts).
// Safe to call from any thread.
#pragma once

#include "platform/base/json.h"
#include "platform/base/value.h"

namespace strivora::platform {

Object errorObjectFromParseError(const JsonParseError& error);

}  // namespace strivora::platform
