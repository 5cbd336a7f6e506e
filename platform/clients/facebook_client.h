// The Facebook client's application hooks, as the shell meets them: one at
// launch and one for each URL that the application is asked to open. The
// client is a shared instance on the device; here the main loop's environment
// holds it. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/log.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/files/app_package.h"

namespace strivora::platform {

class Application;  // the device's application object, passed through

// The key in Info.plist that names the package's Facebook application.
inline constexpr std::string_view kFacebookAppIdKey = "FacebookAppID";

class FacebookClient {
 public:
  virtual ~FacebookClient() = default;
  // The launch hook; answers whether the client is ready.
  virtual bool applicationDidFinishLaunchingWithOptions(
      Application& application, const std::optional<Object>& launchOptions) = 0;
  // Answers whether the client handled `url`.
  virtual bool applicationOpenURLOptions(Application& application, const Url& url,
                                         const Object& options) = 0;
};

// The stand-in: its launch hook answers true; its open-URL hook claims URLs
// whose scheme is "fb" followed by the package's FacebookAppID, in any letter
// case. It reports each call and its answer on `log`. `package` and `log` must
// outlive the client.
class DefaultFacebookClient final : public FacebookClient {
 public:
  DefaultFacebookClient(const AppPackage& package, LogChannel& log)
      : package_(package), log_(log) {}

  bool applicationDidFinishLaunchingWithOptions(
      Application& application, const std::optional<Object>& launchOptions) override;
  bool applicationOpenURLOptions(Application& application, const Url& url,
                                 const Object& options) override;

  // The scheme this client claims, or none when the package has no app id.
  std::optional<std::string> urlScheme() const;

 private:
  const AppPackage& package_;
  LogChannel& log_;
};

}  // namespace strivora::platform
