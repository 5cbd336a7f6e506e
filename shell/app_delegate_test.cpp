/*
 * Drives the delegate directly, without the main loop, and checks what it did through the doubles:
 * the shared journal for order, the clients' own records for arguments, and the log for messages.
 * Launch tests look at the window and runtime that the base leaves behind. Parameterised suites
 * cover launch options, package contents and URL routing; the package suite opens a real folder
 * instead of the fake package.
 */
#include "shell/app_delegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clients/plist_app_package.h"
#include "platform/device/script_framework_delegate.h"
#include "platform/fakes/plist_text.h"
#include "shell/shell_test_fixture.h"

namespace strivora::shell {
namespace {

using platform::Application;
using platform::LogLevel;
using platform::Object;
using platform::Url;
using testing::ElementsAre;

class AppDelegateTest : public ShellTest {
 protected:
  // Null when no launch has made a window, and also when the view shown is not a RootView. A
  // window is taken to have a root view controller, which is dereferenced unchecked.
  platform::RootView* shownRootView() const {
    if (delegate_.window() == nullptr) return nullptr;
    return dynamic_cast<platform::RootView*>(delegate_.window()->rootViewController()->view());
  }

  Application application_;
  // services() refers to doubles in the base fixture, which are built before this member and
  // destroyed after it, so the references held by the delegate stay valid throughout.
  AppDelegate delegate_{services()};
};

TEST_F(AppDelegateTest, LaunchConfiguresClientsBeforeTheFrameworkStarts) {
  packBundle();
  // Stale settings show that a launch overwrites both values instead of filling in missing ones.
  delegate_.setRootComponentName("stale");
  delegate_.setInitialProperties(Object{{"stale", true}});

  EXPECT_TRUE(delegate_.applicationDidFinishLaunchingWithOptions(application_, std::nullopt));

  // ElementsAre matches the whole journal, so an extra call fails as well as a wrong order. The
  // Store module appears last because the runtime creates it once the bundle has been looked up.
  EXPECT_THAT(journal_.calls(),
              ElementsAre("firebase.configure", "facebook.launch",
                          "package.pathForResource main.jsbundle", "Store#1 created"));
  ASSERT_NE(shownRootView(), nullptr);
  EXPECT_EQ(shownRootView()->componentName(), "strivoramobile");
  EXPECT_TRUE(shownRootView()->initialProperties().empty());
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, R"(Running "strivoramobile" with {})"));
  EXPECT_TRUE(delegate_.window()->isKeyWindow());
}

class LaunchOptionsTest : public AppDelegateTest,
                          public testing::WithParamInterface<std::optional<Object>> {};

// The runtime receives the options through the base class, the client directly from the delegate;
// both must end up with an equal value.
TEST_P(LaunchOptionsTest, ReachFacebookAndTheRuntimeUnchanged) {
  packBundle();
  const std::optional<Object>& options = GetParam();
  delegate_.applicationDidFinishLaunchingWithOptions(application_, options);

  ASSERT_EQ(clients_.facebook.launches().size(), 1u);
  EXPECT_EQ(clients_.facebook.launches()[0].application, &application_);
  EXPECT_EQ(clients_.facebook.launches()[0].launchOptions, options);
  ASSERT_NE(delegate_.runtime(), nullptr);
  EXPECT_EQ(delegate_.runtime()->launchOptions(), options);
}

// Absent options and an empty object are separate cases, since turning one into the other would
// change what the receivers see.
INSTANTIATE_TEST_SUITE_P(Options, LaunchOptionsTest,
                         testing::Values(std::nullopt, Object{},
                                         Object{{"url", "fb1234567890://authorize"},
                                                {"source", "com.example"}}));

TEST_F(AppDelegateTest, LaunchAnswersTrueWhenFacebookSaysFalse) {
  packBundle();
  // The journal alone would not show this: the client is still called, but its answer must not
  // reach the caller or stop the base from making a window.
  clients_.facebook.setLaunchAnswer(false);
  EXPECT_TRUE(delegate_.applicationDidFinishLaunchingWithOptions(application_, std::nullopt));
  EXPECT_NE(delegate_.window(), nullptr);
}

TEST_F(AppDelegateTest, LaunchAnswersTrueWithoutABundleAndTheFrameworkReportsIt) {
  EXPECT_TRUE(delegate_.applicationDidFinishLaunchingWithOptions(application_, std::nullopt));

  EXPECT_FALSE(delegate_.runtime()->bundleURL().has_value());
  EXPECT_TRUE(log_.contains(LogLevel::kError, platform::kNoBundleURLMessage));
  // Exactly one package lookup means that a missing bundle is neither retried nor sought under
  // another name.
  EXPECT_THAT(journal_.calls(), testing::Contains(testing::StartsWith("package.")).Times(1));
  EXPECT_TRUE(delegate_.window()->isVisible());
}

TEST_F(AppDelegateTest, AFirebaseFailureEndsTheLaunchBeforeAnythingElse) {
  clients_.firebase.failWith("no configuration");
  EXPECT_FALSE(delegate_.applicationDidFinishLaunchingWithOptions(application_, std::nullopt));
  ASSERT_TRUE(application_.termination().has_value());
  EXPECT_EQ(application_.termination()->reason, "no configuration");
  EXPECT_TRUE(clients_.facebook.launches().empty());
  // A null runtime shows that the base's launch handling was never entered, since a completed
  // launch leaves one even without a bundle.
  EXPECT_EQ(delegate_.runtime(), nullptr);
}

TEST_F(AppDelegateTest, TheRuntimeGetsExactlyTheBundleLocation) {
  packBundle();
  delegate_.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  std::optional<Url> expected = Url::fileURLWithPath(folder_.path() / "main.jsbundle");
  // The location is compared along three paths: the direct question, the value the runtime kept
  // from the launch, and the callback the runtime uses to ask.
  EXPECT_EQ(delegate_.getBundleURL(), expected);
  EXPECT_EQ(delegate_.runtime()->bundleURL(), expected);
  EXPECT_EQ(delegate_.bundleURLForRuntime(*delegate_.runtime()), expected);
}

// The bundle location of a real package folder holding `files`.
struct PackageCase {
  const char* name;
  std::vector<std::string> files;
  bool located;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class BundleLocationTest : public ShellTest, public testing::WithParamInterface<PackageCase> {};

TEST_P(BundleLocationTest, OnlyMainJsbundleCounts) {
  folder_.write("Info.plist", platform::fakes::xmlPropertyList({{"CFBundleName", "Strivora"}}));
  // The content is irrelevant; only the file names decide the outcome.
  for (const std::string& file : GetParam().files) folder_.write(file, "bundle");
  auto package = platform::PlistAppPackage::open(folder_.path());
  ASSERT_TRUE(package.ok()) << package.error().description;
  // The delegate keeps a reference to the package, so the opened package is declared first and
  // outlives it.
  AppDelegate delegate({{log_, modules_}, clients_.clients(), *package.value()});

  std::optional<Url> location = delegate.getBundleURL();
  if (GetParam().located) {
    EXPECT_EQ(location, Url::fileURLWithPath(folder_.path() / "main.jsbundle"));
  } else {
    EXPECT_FALSE(location.has_value()) << location->absoluteString();
  }
}

// The last case holds near misses: another base name, a shorter or longer extension, and a name
// differing only in its capital M. None may be accepted as main.jsbundle.
INSTANTIATE_TEST_SUITE_P(
    Packages, BundleLocationTest,
    testing::Values(PackageCase{"WithBundle", {"main.jsbundle", "index.jsbundle"}, true},
                    PackageCase{"Empty", {}, false},
                    PackageCase{"OtherBundlesOnly",
                                {"index.jsbundle", "main.js", "main.jsbundle.map", "Main.jsbundle",
                                 "main.bundle"},
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first two flags are the clients' answers, the last two the expected outcome: opened is true
// when either client takes the URL, and googleAsked is true exactly when Facebook declines.
struct RoutingCase {
  const char* name;
  bool facebookTakes;
  bool googleTakes;
  bool opened;
  bool googleAsked;
};

void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

class UrlRoutingTest : public AppDelegateTest, public testing::WithParamInterface<RoutingCase> {};

TEST_P(UrlRoutingTest, FacebookFirstThenGoogle) {
  clients_.facebook.setOpenURLAnswer(GetParam().facebookTakes);
  clients_.googleSignIn.setAnswer(GetParam().googleTakes);
  Url url("fb1234567890://authorize#token=t");
  Object options{{"sourceApplication", "com.example.browser"}};

  EXPECT_EQ(delegate_.applicationOpenURLOptions(application_, url, options), GetParam().opened);

  ASSERT_EQ(clients_.facebook.openedURLs().size(), 1u);
  EXPECT_EQ(clients_.facebook.openedURLs()[0].application, &application_);
  EXPECT_EQ(clients_.facebook.openedURLs()[0].url, url);
  EXPECT_EQ(clients_.facebook.openedURLs()[0].options, options);
  // Zero or one expected entry checks two things in one comparison: whether Google was asked, and
  // that it got the URL unaltered.
  std::vector<Url> googleAsked;
  if (GetParam().googleAsked) googleAsked.push_back(url);
  EXPECT_EQ(clients_.googleSignIn.handledURLs(), googleAsked);
  EXPECT_TRUE(log_.lines().empty());
}

// In FacebookTakesIt Google would accept too, so an empty Google record there proves the order of
// asking and not just the combined answer.
INSTANTIATE_TEST_SUITE_P(Answers, UrlRoutingTest,
                         testing::Values(RoutingCase{"FacebookTakesIt", true, true, true, false},
                                         RoutingCase{"OnlyFacebookTakesIt", true, false, true,
                                                     false},
                                         RoutingCase{"GoogleTakesIt", false, true, true, true},
                                         RoutingCase{"NeitherTakesIt", false, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace strivora::shell
