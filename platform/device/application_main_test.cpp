// The main loop, driven through UIApplicationMain as the process entry drives
// it: the delegate comes from its class name, launch runs once, then the URL
// events in order, then the host's loop body, then the runtime's teardown.
#include "platform/device/application_main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/base/serial_queue.h"
#include "platform/fakes/call_journal.h"
#include "platform/fakes/fake_app_package.h"
#include "platform/fakes/recording_hosted_clients.h"
#include "platform/fakes/recording_log.h"
#include "platform/fakes/recording_native_module.h"

namespace strivora::platform {
namespace {

using fakes::CallJournal;
using fakes::RecordingNativeModule;
using testing::ElementsAre;

// The journal the test delegates write to; set by the fixture.
CallJournal* delegateJournal = nullptr;

// A script-framework delegate that journals its callbacks and takes URLs whose
// scheme is "yes".
class JournalingDelegate final : public ScriptFrameworkDelegate {
 public:
  // Only the log and the module registry are passed on, so the runtime creates the modules that
  // the fixture registered.
  explicit JournalingDelegate(const ApplicationEnvironment& environment)
      : ScriptFrameworkDelegate({environment.log, environment.modules}) {}

  bool applicationDidFinishLaunchingWithOptions(
      Application& application, const std::optional<Object>& launchOptions) override {
    // The suffix appears only if the application does not yet point to this delegate, so an exact
    // match on the entry also proves that setDelegate() ran before launch.
    delegateJournal->record(std::string("launch ") + (launchOptions ? "with options" : "bare") +
                            (application.delegate() == this ? "" : " (not the app's delegate)"));
    // The base class creates the runtime here, which is why the launch entry comes before those of
    // the bundle and the modules.
    return ScriptFrameworkDelegate::applicationDidFinishLaunchingWithOptions(application,
                                                                             launchOptions);
  }
  bool applicationOpenURLOptions(Application& application, const Url& url,
                                 const Object& options) override {
    (void)application;
    (void)options;
    delegateJournal->record("openURL " + url.absoluteString());
    return url.hasScheme("yes");
  }
  // Journals each request for the bundle, one per runtime created. The modules come up even though
  // no URL is given, as the expected entries show.
  std::optional<Url> bundleURLForRuntime(ScriptRuntime& runtime) override {
    (void)runtime;
    delegateJournal->record("bundleURL");
    return std::nullopt;
  }
};

// A delegate of the plain application role, with no script runtime.
class PlainDelegate final : public ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application&,
                                                const std::optional<Object>&) override {
    delegateJournal->record("plain launch");
    return true;
  }
};

// A delegate whose launch ends the application.
class TerminatingDelegate final : public ApplicationDelegate {
 public:
  // Terminates twice with different reasons, so that a test can tell which one the application
  // keeps.
  bool applicationDidFinishLaunchingWithOptions(Application& application,
                                                const std::optional<Object>&) override {
    delegateJournal->record("terminating launch");
    application.terminate({"cannot go on"});
    application.terminate({"a later reason"});
    return false;
  }
  // Present only to leave a trace: an openURL entry in the journal would show that events were
  // delivered after the termination.
  bool applicationOpenURLOptions(Application&, const Url& url, const Object&) override {
    delegateJournal->record("openURL " + url.absoluteString());
    return true;
  }
};

// The three calls are chained with &&, which reaches the later ones only because registerClass()
// answers true each time. The names must stay unique in the process-wide registry, where a second
// registration replaces the first.
[[maybe_unused]] const bool kRegistered =
    DelegateClassRegistry::shared().registerClass(
        "MainLoopTestDelegate",
        [](const ApplicationEnvironment& environment) {
          return std::make_unique<JournalingDelegate>(environment);
        }) &&
    DelegateClassRegistry::shared().registerClass(
        "MainLoopPlainDelegate",
        [](const ApplicationEnvironment&) { return std::make_unique<PlainDelegate>(); }) &&
    DelegateClassRegistry::shared().registerClass(
        "MainLoopTerminatingDelegate",
        [](const ApplicationEnvironment&) { return std::make_unique<TerminatingDelegate>(); });

// Gives each test a fresh journal, log and module registry, and an environment that refers to
// them; a test adjusts the environment and then runs the entry function.
class ApplicationMainTest : public testing::Test {
 protected:
  // The members declared below are already built when this body runs. Registering the module now
  // is early enough, since the environment holds a reference to the registry and a runtime reads
  // it only at launch.
  ApplicationMainTest() {
    delegateJournal = &journal_;
    modules_.registerModule("Store", RecordingNativeModule::factory("Store", queue_, journal_));
  }
  // Clears the global pointer before the journal it points to is destroyed.
  ~ApplicationMainTest() override { delegateJournal = nullptr; }

  // The exit status of a run that is not to be terminated.
  int runMain(const char* delegateClass, const char* principalClass = nullptr) {
    // A termination is reported as a test failure, and -1 matches neither the 0 nor the 1 that the
    // tests expect. A test that wants a termination calls UIApplicationMain() itself.
    Result<int, Termination> status =
        UIApplicationMain(0, nullptr, principalClass, delegateClass, environment_);
    if (status) return status.value();
    ADD_FAILURE() << "terminated: " << status.error().reason;
    return -1;
  }

  CallJournal journal_;
  fakes::RecordingLogChannel log_;
  fakes::FakeAppPackage package_;
  fakes::RecordingHostedClients clients_;
  SerialQueue queue_{"test.store"};
  ModuleRegistry modules_;
  // Declared last because members are built in declaration order, and this one binds references to
  // the package, log and modules above.
  ApplicationEnvironment environment_{
      .package = package_, .log = log_, .modules = modules_, .clients = clients_.clients()};
};

// Covers the whole sequence in one journal: the runtime asks for its bundle before it creates its
// modules, and invalidates a module before destroying it.
TEST_F(ApplicationMainTest, LaunchThenUrlEventsInOrderThenTheBodyThenTeardown) {
  environment_.launchOptions = Object{{"source", "test"}};
  environment_.openURLEvents = {{Url("first://a"), Object{}}, {Url("second://b"), Object{}}};
  environment_.runLoopBody = [this](MainLoop& loop) {
    journal_.record("body");
    // The module is still there because the runtime is torn down only after the body returns.
    EXPECT_NE(loop.module("Store"), nullptr);
  };

  EXPECT_EQ(runMain("MainLoopTestDelegate"), 0);
  EXPECT_THAT(journal_.calls(), ElementsAre("launch with options", "bundleURL", "Store#1 created",
                                            "openURL first://a", "openURL second://b", "body",
                                            "Store#1 invalidated", "Store#1 destroyed"));
}

// With the default empty event list and no body, launch is followed directly by teardown, and the
// status is still 0.
TEST_F(ApplicationMainTest, WithoutEventsOrBodyTheLoopEndsAfterLaunch) {
  EXPECT_EQ(runMain("MainLoopTestDelegate"), 0);
  EXPECT_THAT(journal_.calls(), ElementsAre("launch bare", "bundleURL", "Store#1 created",
                                            "Store#1 invalidated", "Store#1 destroyed"));
}

// The delegate takes only the scheme "yes", so the two calls answer true and false.
TEST_F(ApplicationMainTest, TheBodyOpensUrlsAndReloadsTheRuntime) {
  std::vector<bool> answers;
  environment_.runLoopBody = [&](MainLoop& loop) {
    answers.push_back(loop.openURL(Url("yes://take"), Object{}));
    answers.push_back(loop.openURL(Url("no://leave"), Object{}));
    // Drops the launch and URL entries, so the expected list starts with the teardown of Store#1
    // that the reload causes. Store#2 is then invalidated by the normal end of the run, not by the
    // reload.
    journal_.clear();
    loop.reload();
    // The journal shows the new instance ("Store#2"); its address may be the
    // old one's, which the allocator is free to reuse.
    EXPECT_NE(loop.module("Store"), nullptr);
    // Null here comes from the name, not from a missing runtime, as the lookup just before
    // succeeded.
    EXPECT_EQ(loop.module("Missing"), nullptr);
  };

  EXPECT_EQ(runMain("MainLoopTestDelegate"), 0);
  EXPECT_THAT(answers, ElementsAre(true, false));
  EXPECT_THAT(journal_.calls(),
              ElementsAre("Store#1 invalidated", "Store#1 destroyed", "bundleURL",
                          "Store#2 created", "Store#2 invalidated", "Store#2 destroyed"));
}

// The plain delegate inherits the default URL callback, which declines even the scheme that the
// journaling delegate takes. Passing the default principal class name explicitly must work just as
// null does.
TEST_F(ApplicationMainTest, APlainDelegateDeclinesUrlsAndHasNoRuntime) {
  environment_.runLoopBody = [&](MainLoop& loop) {
    EXPECT_FALSE(loop.openURL(Url("yes://take"), Object{}));
    EXPECT_EQ(loop.runtime(), nullptr);
    // With no runtime to rebuild, this only logs the warning checked below, and the journal keeps
    // its single launch entry.
    loop.reload();
  };
  EXPECT_EQ(runMain("MainLoopPlainDelegate", kApplicationClassName), 0);
  EXPECT_THAT(journal_.calls(), ElementsAre("plain launch"));
  EXPECT_TRUE(log_.contains(LogLevel::kWarning, "Reload ignored"));
}

// An event and a body are both supplied, so the single journal entry proves that the run skipped
// them. The reason must be the first of the two the delegate gives.
TEST_F(ApplicationMainTest, ALaunchThatTerminatesEndsTheRunWithItsFirstReason) {
  environment_.openURLEvents = {{Url("first://a"), Object{}}};
  environment_.runLoopBody = [this](MainLoop&) { journal_.record("body"); };
  Result<int, Termination> status =
      UIApplicationMain(0, nullptr, nullptr, "MainLoopTerminatingDelegate", environment_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().reason, "cannot go on");
  EXPECT_THAT(journal_.calls(), ElementsAre("terminating launch"));
}

// The first run fails on the delegate name. The second names a registered delegate, but the
// principal class is checked earlier, so no delegate is created. Both answer 1 and leave the
// journal empty.
TEST_F(ApplicationMainTest, UnknownClassNamesStopBeforeLaunch) {
  EXPECT_EQ(runMain("NoSuchDelegate"), 1);
  EXPECT_TRUE(log_.contains(LogLevel::kError, "\"NoSuchDelegate\""));
  EXPECT_EQ(runMain("MainLoopTestDelegate", "NoSuchApplication"), 1);
  EXPECT_TRUE(log_.contains(LogLevel::kError, "NoSuchApplication"));
  EXPECT_THAT(journal_.calls(), ElementsAre());
}

}  // namespace
}  // namespace strivora::platform
