// The hosted clients as the shell meets them, the instances the process offers
// its application delegate (shared ones on the device), and the stand-ins a
// host installs by default. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/base/log.h"
#include "platform/base/result.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/files/app_package.h"

namespace strivora::platform {

class Application;  // the device's application object, passed through

// Why the default app could not be configured, in the client's words
// ("Firebase could not be configured: ...").
struct FirebaseConfigurationError {
  std::string message;
};

// One call at launch configures the default app from the package's
// `GoogleService-Info.plist`. A missing or unreadable configuration is a
// packaging fault that must stop the application: on the device the process
// ends; here configure() answers it as a value, and the application delegate
// ends the launch with its message.
class FirebaseClient {
 public:
  virtual ~FirebaseClient() = default;
  [[nodiscard]] virtual Result<void, FirebaseConfigurationError> configure() = 0;
};

// Two application hooks: one at launch and one for each URL that the
// application is asked to open.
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

class GoogleSignInClient {
 public:
  virtual ~GoogleSignInClient() = default;
  // Answers whether the client handled `url`.
  virtual bool handleURL(const Url& url) = 0;
};

// The three shared instances, not owned; they outlive the main loop.
struct HostedClients {
  FirebaseClient& firebase;
  FacebookClient& facebook;
  GoogleSignInClient& googleSignIn;
};

// The stand-ins below read `package` and report each call and its answer on
// `log`; both must outlive them.
class StandInClient {
 public:
  StandInClient(const AppPackage& package, LogChannel& log) : package_(package), log_(log) {}

 protected:
  const AppPackage& package_;
  LogChannel& log_;
};

class DefaultFirebaseClient final : public FirebaseClient, StandInClient {
 public:
  using StandInClient::StandInClient;
  Result<void, FirebaseConfigurationError> configure() override;

  // The configuration of the default app, once configured.
  const std::optional<Object>& options() const { return options_; }

 private:
  std::optional<Object> options_;
};

// Its launch hook answers true; its open-URL hook claims URLs whose scheme is
// "fb" followed by the package's FacebookAppID, in any letter case.
class DefaultFacebookClient final : public FacebookClient, StandInClient {
 public:
  using StandInClient::StandInClient;
  bool applicationDidFinishLaunchingWithOptions(
      Application& application, const std::optional<Object>& launchOptions) override;
  bool applicationOpenURLOptions(Application& application, const Url& url,
                                 const Object& options) override;
};

// Claims URLs whose scheme is the package's REVERSED_CLIENT_ID (from
// GoogleService-Info.plist), in any letter case, and declines every URL when
// that file or key is missing.
class DefaultGoogleSignInClient final : public GoogleSignInClient, StandInClient {
 public:
  using StandInClient::StandInClient;
  bool handleURL(const Url& url) override;
};

class DefaultHostedClients {
 public:
  DefaultHostedClients(const AppPackage& package, LogChannel& log)
      : firebase_(package, log), facebook_(package, log), googleSignIn_(package, log) {}
  DefaultHostedClients(const DefaultHostedClients&) = delete;
  DefaultHostedClients& operator=(const DefaultHostedClients&) = delete;

  HostedClients clients() { return HostedClients{firebase_, facebook_, googleSignIn_}; }

 private:
  DefaultFirebaseClient firebase_;
  DefaultFacebookClient facebook_;
  DefaultGoogleSignInClient googleSignIn_;
};

}  // namespace strivora::platform
