/*
 * Each client call first stores what it was given, then journals a line, then returns the answer
 * the test prepared. With one journal shared by the clients, the order of calls across them can be
 * checked.
 */
#include "platform/fakes/recording_hosted_clients.h"

#include <utility>

namespace strivora::platform::fakes {
namespace {

void note(CallJournal* journal, std::string call) {
  if (journal != nullptr) journal->record(std::move(call));
}

}  // namespace

Result<void, FirebaseConfigurationError> RecordingFirebaseClient::configure() {
  // Counted and journaled before the failure is considered, so failed attempts show up as well.
  ++configureCalls_;
  note(journal_, "firebase.configure");
  if (failure_) return FirebaseConfigurationError{*failure_};
  return {};
}

bool RecordingFacebookClient::applicationDidFinishLaunchingWithOptions(
    Application& application, const std::optional<Object>& launchOptions) {
  // The options are copied but the application is kept by address, so it must still exist when a
  // test follows the pointer.
  launches_.push_back(RecordedLaunch{&application, launchOptions});
  note(journal_, "facebook.launch");
  return launchAnswer_;
}

bool RecordingFacebookClient::applicationOpenURLOptions(Application& application, const Url& url,
                                                        const Object& options) {
  openedURLs_.push_back(RecordedOpenURL{&application, url, options});
  note(journal_, "facebook.openURL " + url.absoluteString());
  return openURLAnswer_;
}

bool RecordingGoogleSignInClient::handleURL(const Url& url) {
  handledURLs_.push_back(url);
  note(journal_, "google.handleURL " + url.absoluteString());
  return answer_;
}

}  // namespace strivora::platform::fakes
