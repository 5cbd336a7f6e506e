// The hosted clients' stand-ins decide from the package's own configuration,
// as the real clients do, so that URL routing can be tried for real.
#include "platform/clients/hosted_clients.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/device/application.h"
#include "platform/fakes/fake_app_package.h"
#include "platform/fakes/plist_text.h"
#include "platform/fakes/recording_log.h"
#include "platform/fakes/temporary_folder.h"

namespace strivora::platform {
namespace {

using fakes::RecordingLogChannel;

// It goes both into the packed file and into the URLs under test, so a match shows that the scheme
// came from the package.
constexpr const char* kReversedClientId = "com.googleusercontent.apps.1234567890-example";

// Gives each test its own folder, package and log. The clients keep references to package_ and
// log_, so a test makes its client as a local, which is gone before these members are.
class HostedClientsTest : public testing::Test {
 protected:
  // Puts a GoogleService-Info.plist with `content` into the package.
  void packGoogleServiceInfo(std::string_view content) {
    package_.setResource("GoogleService-Info", "plist",
                         folder_.write("GoogleService-Info.plist", content));
  }
  // Packs both keys in one file, because Firebase reads GOOGLE_APP_ID and Google sign-in reads
  // REVERSED_CLIENT_ID from the same dictionary.
  void packValidGoogleServiceInfo() {
    packGoogleServiceInfo(fakes::xmlPropertyList(
        {{"GOOGLE_APP_ID", "1:1234567890:ios:abc"}, {"REVERSED_CLIENT_ID", kReversedClientId}}));
  }

  fakes::TemporaryFolder folder_;
  fakes::FakeAppPackage package_;
  RecordingLogChannel log_;
  Application application_;
};

// An absent appId leaves FacebookAppID out of the package, while an empty text stores it with no
// characters. The two take different paths through the client and both must end in a refusal.
struct FacebookCase {
  std::optional<Value> appId;
  std::string url;
  bool handled;
};

class FacebookUrlTest : public HostedClientsTest,
                        public testing::WithParamInterface<FacebookCase> {};

TEST_P(FacebookUrlTest, ClaimsOnlyItsOwnScheme) {
  // The client looks the id up again at every URL, so it has to be in place before the hook is
  // called, not before the client is made.
  if (GetParam().appId) package_.setInfoValue("FacebookAppID", *GetParam().appId);
  DefaultFacebookClient facebook(package_, log_);
  EXPECT_EQ(facebook.applicationOpenURLOptions(application_, Url(GetParam().url), Object{}),
            GetParam().handled);
  // Logged with the values of secret parameters hidden.
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, Url(GetParam().url).redactedString()));
  // Bites in the case whose URL carries token=x in its fragment; the other URLs hold no such text.
  EXPECT_FALSE(log_.contains(LogLevel::kInfo, "token=x"));
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, GetParam().handled ? "handled" : "declined"));
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, FacebookUrlTest,
    testing::Values(FacebookCase{"1234567890", "fb1234567890://authorize#token=x", true},
                    FacebookCase{"1234567890", "FB1234567890://authorize", true},
                    FacebookCase{std::int64_t{1234567890}, "fb1234567890://authorize", true},
                    FacebookCase{"1234567890", "fb123456789://authorize", false},
                    FacebookCase{"1234567890", "fb12345678901://authorize", false},
                    FacebookCase{"1234567890", "https://fb1234567890/authorize", false},
                    FacebookCase{"1234567890", "fb://authorize", false},
                    FacebookCase{"", "fb://authorize", false},
                    FacebookCase{std::nullopt, "fb://authorize", false}));

TEST_F(HostedClientsTest, FacebookLaunchHookAnswersTrueAndReportsTheOptions) {
  DefaultFacebookClient facebook(package_, log_);
  EXPECT_TRUE(facebook.applicationDidFinishLaunchingWithOptions(application_, std::nullopt));
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, "launch options none"));
  // The log still holds the line of the first call, but that one says "none", so it cannot satisfy
  // the next check.
  EXPECT_TRUE(facebook.applicationDidFinishLaunchingWithOptions(application_, Object{{"k", 1}}));
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, R"(launch options {"k":1})"));
}

struct GoogleCase {
  std::string url;
  bool handled;
};

class GoogleUrlTest : public HostedClientsTest, public testing::WithParamInterface<GoogleCase> {};

// Runs with a complete configuration, so a refusal here comes from comparing schemes and not from
// a missing file or key.
TEST_P(GoogleUrlTest, ClaimsTheReversedClientIdScheme) {
  packValidGoogleServiceInfo();
  DefaultGoogleSignInClient google(package_, log_);
  EXPECT_EQ(google.handleURL(Url(GetParam().url)), GetParam().handled);
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, Url(GetParam().url).redactedString()));
  EXPECT_FALSE(log_.contains(LogLevel::kInfo, "code=1"));
}

// The upper-case URL matches because letter case is ignored. The third one lacks "-example" and is
// declined, as the whole scheme must agree. The last one has the form that the Facebook client
// claims, which this client must leave alone.
INSTANTIATE_TEST_SUITE_P(
    Schemes, GoogleUrlTest,
    testing::Values(GoogleCase{std::string(kReversedClientId) + ":/oauth2redirect?code=1", true},
                    GoogleCase{"COM.GOOGLEUSERCONTENT.APPS.1234567890-EXAMPLE:/x", true},
                    GoogleCase{"com.googleusercontent.apps.1234567890:/x", false},
                    GoogleCase{"https://accounts.google.com/o/oauth2", false},
                    GoogleCase{"fb1234567890://authorize", false}));

// Covers two ways to have no scheme: first no file at all, then a file without REVERSED_CLIENT_ID.
// One client serves both, since handleURL() reads the file anew at each call.
TEST_F(HostedClientsTest, GoogleDeclinesEverythingWithoutItsConfiguration) {
  DefaultGoogleSignInClient google(package_, log_);
  EXPECT_FALSE(google.handleURL(Url(std::string(kReversedClientId) + ":/x")));
  // The refusal is logged with the lookup's error in parentheses, and that error names the file.
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, "GoogleService-Info.plist"));

  packGoogleServiceInfo(fakes::xmlPropertyList({{"CLIENT_ID", "no reversed id"}}));
  EXPECT_FALSE(google.handleURL(Url(std::string(kReversedClientId) + ":/x")));
}

TEST_F(HostedClientsTest, FirebaseConfiguresFromThePackage) {
  packValidGoogleServiceInfo();
  DefaultFirebaseClient firebase(package_, log_);
  // Stops the test on failure, because options() is dereferenced below and is filled by a
  // successful configure() alone.
  ASSERT_TRUE(firebase.configure().ok());
  ASSERT_TRUE(firebase.options().has_value());
  EXPECT_EQ(*firebase.options()->find("GOOGLE_APP_ID"), Value("1:1234567890:ios:abc"));
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, "1:1234567890:ios:abc"));
}

// One broken configuration: `name` becomes part of the test's name, so it may hold only letters,
// digits and underscores, and `reason` is a fragment that the error message must contain.
struct FirebaseFailure {
  const char* name;
  std::optional<std::string> content;  // none: the package has no such file
  const char* reason;
};

class FirebaseFailureTest : public HostedClientsTest,
                            public testing::WithParamInterface<FirebaseFailure> {};

// configure() stores the dictionary as its last step before logging, after the app id was found.
// Even a file that reads well but lacks the id must therefore leave options() empty.
TEST_P(FirebaseFailureTest, FailsAndStaysUnconfigured) {
  if (GetParam().content) packGoogleServiceInfo(*GetParam().content);
  DefaultFirebaseClient firebase(package_, log_);
  Result<void, FirebaseConfigurationError> configured = firebase.configure();
  ASSERT_FALSE(configured.ok()) << "configure() did not fail";
  const std::string& message = configured.error().message;
  EXPECT_TRUE(message.starts_with("Firebase could not be configured: ")) << message;
  EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
  EXPECT_FALSE(firebase.options().has_value());
}

// The cases fail at successive steps: finding the file, parsing it, and looking up the app id. The
// first two messages carry the underlying error after the common prefix, the third names the key.
INSTANTIATE_TEST_SUITE_P(
    Configurations, FirebaseFailureTest,
    testing::Values(FirebaseFailure{"Missing", std::nullopt, "GoogleService-Info.plist"},
                    FirebaseFailure{"Unreadable", "this is no property list", "GoogleService"},
                    FirebaseFailure{"WithoutAppId", fakes::xmlPropertyList({{"CLIENT_ID", "x"}}),
                                    "GOOGLE_APP_ID"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace strivora::platform
