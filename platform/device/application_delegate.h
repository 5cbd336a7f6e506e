// The role of the application delegate: the object whose callbacks the main
// loop calls, on the main thread, for the application's life events.
#pragma once

#include <optional>

#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/device/application.h"

namespace strivora::platform {

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  // Launch has finished; `launchOptions` is absent when the application was
  // started without any. The answer tells whether the application can go on.
  virtual bool applicationDidFinishLaunchingWithOptions(
      Application& application, const std::optional<Object>& launchOptions) = 0;

  // The system asks the application to open `url`. A delegate that does not
  // handle URLs keeps this default, and the application declines every URL.
  virtual bool applicationOpenURLOptions(Application& /*application*/, const Url& /*url*/,
                                         const Object& /*options*/) {
    return false;
  }
};

}  // namespace strivora::platform
