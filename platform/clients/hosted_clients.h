// The hosted clients' shared instances, as the process offers them to its
// application delegate, and the stand-ins that a host installs by default.
// The clients are main-thread objects; see each client's header.
#pragma once

#include "platform/base/log.h"
#include "platform/clients/facebook_client.h"
#include "platform/clients/firebase_client.h"
#include "platform/clients/google_sign_in_client.h"
#include "platform/files/app_package.h"

namespace strivora::platform {

// The three shared instances, not owned; they outlive the main loop.
struct HostedClients {
  FirebaseClient& firebase;
  FacebookClient& facebook;
  GoogleSignInClient& googleSignIn;
};

// The default stand-ins, all reading `package` and reporting on `log`.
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
