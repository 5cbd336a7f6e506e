// The whole launch, as the executable runs it: the process entry hands over to
// the main loop, which creates AppDelegate from its class name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clients/plist_app_package.h"
#include "platform/device/application_main.h"
#include "shell/app_delegate.h"
#include "shell/shell_test_fixture.h"

namespace strivora::shell {
namespace {

using platform::AutoreleaseScope;
using platform::LogLevel;
using platform::MainLoop;
using platform::Object;
using platform::Url;
using testing::ElementsAre;

// Runs the real entry point over the fixture's doubles. A test adjusts environment_ before the
// run, because strivoraMain returns only when the loop has ended.
class ProcessEntryTest : public ShellTest {
 protected:
  // The exit status of a run that is not to be terminated.
  int runMain() { return statusOf(strivoraMain(0, nullptr, environment_)); }
  // Turns a termination into a recorded failure that names its reason. The -1 then also fails a
  // comparison with 0, and the non-fatal ADD_FAILURE is used because fatal assertions need a
  // function returning void.
  static int statusOf(const platform::Result<int, platform::Termination>& status) {
    if (status) return status.value();
    ADD_FAILURE() << "terminated: " << status.error().reason;
    return -1;
  }

  platform::ApplicationEnvironment environment_{
      .package = package_, .log = log_, .modules = modules_, .clients = clients_.clients()};
};

TEST_F(ProcessEntryTest, RunsTheAppDelegateFromLaunchToTeardown) {
  packBundle();
  clients_.googleSignIn.setAnswer(true);
  // The loop delivers these after the launch and before the body, as the journal below shows.
  environment_.openURLEvents = {{Url("first://a"), Object{}}, {Url("second://b"), Object{}}};
  environment_.runLoopBody = [this](MainLoop& loop) {
    journal_.record("body");
    // The cast succeeds only if the loop built its delegate through the registered factory, as
    // this test never constructs one.
    EXPECT_NE(dynamic_cast<AppDelegate*>(loop.application().delegate()), nullptr);
    EXPECT_EQ(AutoreleaseScope::depth(), 1);
  };

  EXPECT_EQ(runMain(), 0);
  // Facebook declines both URLs, so each appears twice, once for each client. The module is
  // invalidated before it is destroyed, and both happen after the body has returned.
  EXPECT_THAT(
      journal_.calls(),
      ElementsAre("firebase.configure", "facebook.launch", "package.pathForResource main.jsbundle",
                  "Store#1 created", "facebook.openURL first://a", "google.handleURL first://a",
                  "facebook.openURL second://b", "google.handleURL second://b", "body",
                  "Store#1 invalidated", "Store#1 destroyed"));
  EXPECT_EQ(AutoreleaseScope::depth(), 0);
  EXPECT_TRUE(platform::DelegateClassRegistry::shared().contains(AppDelegate::className()));
}

TEST_F(ProcessEntryTest, AReloadAsksForTheBundleAgainButLaunchesOnce) {
  packBundle();
  environment_.runLoopBody = [this](MainLoop& loop) {
    // Drops the launch's entries, so the expected list starts with the reload. Store#1 goes before
    // Store#2 is created; the entries after "reloaded" belong to the teardown at the end of the
    // run.
    journal_.clear();
    loop.reload();
    journal_.record("reloaded");
  };

  EXPECT_EQ(runMain(), 0);
  EXPECT_THAT(journal_.calls(),
              ElementsAre("Store#1 invalidated", "Store#1 destroyed",
                          "package.pathForResource main.jsbundle", "Store#2 created", "reloaded",
                          "Store#2 invalidated", "Store#2 destroyed"));
  // These counts are kept by the clients and survive the clearing of the journal, so one means
  // once in the whole run, reload included.
  EXPECT_EQ(clients_.firebase.configureCalls(), 1);
  EXPECT_EQ(clients_.facebook.launches().size(), 1u);
}

TEST_F(ProcessEntryTest, AFirebaseFailureEndsTheRunRightAfterIt) {
  clients_.firebase.failWith("GoogleService-Info.plist is missing");
  // An event and a body are supplied so that their absence from the journal proves that neither
  // was reached.
  environment_.openURLEvents = {{Url("first://a"), Object{}}};
  environment_.runLoopBody = [this](MainLoop&) { journal_.record("body"); };
  const platform::Result<int, platform::Termination> status =
      strivoraMain(0, nullptr, environment_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().reason, "GoogleService-Info.plist is missing");
  EXPECT_THAT(journal_.calls(), ElementsAre("firebase.configure")) << "nothing after the failure";
  // The scope is closed on the terminated path as well.
  EXPECT_EQ(AutoreleaseScope::depth(), 0);
}

// The example package with the default stand-ins: the clients decide from the
// package's own configuration files.
TEST_F(ProcessEntryTest, TheExamplePackageRoutesItsOwnSchemes) {
  auto package = platform::PlistAppPackage::open(STRIVORA_EXAMPLE_APP);
  ASSERT_TRUE(package.ok()) << package.error().description;
  // Unlike the recording doubles, these clients take their schemes from the package, so the
  // package is opened first and must stay alive during the run.
  platform::DefaultHostedClients clients(*package.value(), log_);
  platform::ApplicationEnvironment environment{
      .package = *package.value(), .log = log_, .modules = modules_, .clients = clients.clients()};
  // Filled by reference from inside the loop, which ends before this vector goes out of scope.
  std::vector<bool> opened;
  environment.runLoopBody = [&opened](MainLoop& loop) {
    // The package's configuration claims the first two schemes, one for each client. The plain web
    // address belongs to neither, hence true, true, false.
    for (const char* url : {"fb1234567890://authorize#access_token=t",
                            "com.googleusercontent.apps.1234567890-example:/oauth2redirect",
                            "https://strivora.app/workouts/1"}) {
      opened.push_back(loop.openURL(Url(url), Object{}));
    }
  };

  EXPECT_EQ(statusOf(strivoraMain(0, nullptr, environment)), 0);
  EXPECT_THAT(opened, ElementsAre(true, true, false));
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, "examples/Strivora.app/main.jsbundle"));
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, R"(Running "strivoramobile" with {})"));
  EXPECT_FALSE(log_.contains(LogLevel::kError, ""));
}

}  // namespace
}  // namespace strivora::shell
