// The Google sign-in client's URL handler, as the shell meets it. The client
// is a shared instance on the device; here the main loop's environment holds
// it. Main thread only.
#pragma once

#include "platform/base/log.h"
#include "platform/base/url.h"
#include "platform/files/app_package.h"

namespace strivora::platform {

class GoogleSignInClient {
 public:
  virtual ~GoogleSignInClient() = default;
  // Answers whether the client handled `url`.
  virtual bool handleURL(const Url& url) = 0;
};

// The stand-in: claims URLs whose scheme is the package's REVERSED_CLIENT_ID
// (from GoogleService-Info.plist), in any letter case, and declines every URL
// when that file or key is missing. It reports each call and its answer on
// `log`. `package` and `log` must outlive the client.
class DefaultGoogleSignInClient final : public GoogleSignInClient {
 public:
  DefaultGoogleSignInClient(const AppPackage& package, LogChannel& log)
      : package_(package), log_(log) {}

  bool handleURL(const Url& url) override;

 private:
  const AppPackage& package_;
  LogChannel& log_;
};

}  // namespace strivora::platform
