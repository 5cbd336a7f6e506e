// Test-only: substitutes for the three hosted clients that record what they
// are asked (also into a shared CallJournal, when given one) and answer as the
// test sets them up. Main thread only, like the clients they replace.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/clients/hosted_clients.h"
#include "platform/device/application.h"
#include "platform/fakes/call_journal.h"

namespace strivora::platform::fakes {

// Journals "firebase.configure"; fails with the message given to failWith()
// once that has been called.
class RecordingFirebaseClient final : public FirebaseClient {
 public:
  explicit RecordingFirebaseClient(CallJournal* journal = nullptr) : journal_(journal) {}

  Result<void, FirebaseConfigurationError> configure() override;
  void failWith(std::string message) { failure_ = std::move(message); }
  int configureCalls() const { return configureCalls_; }

 private:
  CallJournal* journal_;
  std::optional<std::string> failure_;
  int configureCalls_ = 0;
};

struct RecordedLaunch {
  Application* application;
  std::optional<Object> launchOptions;
};

struct RecordedOpenURL {
  Application* application;
  Url url;
  Object options;
};

// Journals "facebook.launch" and "facebook.openURL <url>".
class RecordingFacebookClient final : public FacebookClient {
 public:
  explicit RecordingFacebookClient(CallJournal* journal = nullptr) : journal_(journal) {}

  bool applicationDidFinishLaunchingWithOptions(
      Application& application, const std::optional<Object>& launchOptions) override;
  bool applicationOpenURLOptions(Application& application, const Url& url,
                                 const Object& options) override;

  void setLaunchAnswer(bool answer) { launchAnswer_ = answer; }
  void setOpenURLAnswer(bool answer) { openURLAnswer_ = answer; }
  const std::vector<RecordedLaunch>& launches() const { return launches_; }
  const std::vector<RecordedOpenURL>& openedURLs() const { return openedURLs_; }

 private:
  CallJournal* journal_;
  bool launchAnswer_ = true;
  bool openURLAnswer_ = false;
  std::vector<RecordedLaunch> launches_;
  std::vector<RecordedOpenURL> openedURLs_;
};

// Journals "google.handleURL <url>".
class RecordingGoogleSignInClient final : public GoogleSignInClient {
 public:
  explicit RecordingGoogleSignInClient(CallJournal* journal = nullptr) : journal_(journal) {}

  bool handleURL(const Url& url) override;

  void setAnswer(bool answer) { answer_ = answer; }
  const std::vector<Url>& handledURLs() const { return handledURLs_; }

 private:
  CallJournal* journal_;
  bool answer_ = false;
  std::vector<Url> handledURLs_;
};

// The three together, as the environment's shared instances.
class RecordingHostedClients {
 public:
  explicit RecordingHostedClients(CallJournal* journal = nullptr)
      : firebase(journal), facebook(journal), googleSignIn(journal) {}
  RecordingHostedClients(const RecordingHostedClients&) = delete;
  RecordingHostedClients& operator=(const RecordingHostedClients&) = delete;

  HostedClients clients() { return HostedClients{firebase, facebook, googleSignIn}; }

  RecordingFirebaseClient firebase;
  RecordingFacebookClient facebook;
  RecordingGoogleSignInClient googleSignIn;
};

}  // namespace strivora::platform::fakes
