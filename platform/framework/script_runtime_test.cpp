/*
 * Runs ScriptRuntime against recording fakes. The delegate and the modules write to one shared
 * journal, so a test can compare the order of events across them, while reports are looked up in
 * the recording log. The teardown tests clear the journal after construction, which leaves only
 * teardown entries to compare.
 */
#include "platform/framework/script_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/serial_queue.h"
#include "platform/fakes/call_journal.h"
#include "platform/fakes/recording_log.h"
#include "platform/fakes/recording_native_module.h"
#include "platform/fakes/temporary_folder.h"

namespace strivora::platform {
namespace {

using fakes::RecordingNativeModule;
using testing::ElementsAre;

// Answers a fixed bundle location and journals each time it is asked.
class LocatingDelegate final : public ScriptRuntimeDelegate {
 public:
  LocatingDelegate(std::optional<Url> location, fakes::CallJournal& journal)
      : location_(std::move(location)), journal_(journal) {}
  std::optional<Url> bundleURLForRuntime(ScriptRuntime& runtime) override {
    // Remembered so that a test can check that the runtime passed itself and not some other
    // object.
    asker_ = &runtime;
    journal_.record("delegate.bundleURL");
    return location_;
  }
  ScriptRuntime* asker() const { return asker_; }

 private:
  std::optional<Url> location_;
  fakes::CallJournal& journal_;
  ScriptRuntime* asker_ = nullptr;
};

// The constructor body registers factories that are handed queue_ and journal_, which are members
// and so exist by then. Each runtime is a local of a test body, so it is torn down while the queue
// its modules are invalidated on is still alive.
class ScriptRuntimeTest : public testing::Test {
 protected:
  ScriptRuntimeTest() {
    modules_.registerModule("First", RecordingNativeModule::factory("First", queue_, journal_));
    modules_.registerModule("Second", RecordingNativeModule::factory("Second", queue_, journal_));
  }

  std::optional<Url> packedBundle() {
    // The text is 20 characters long, which is where the "(20 bytes)" expected in the log comes
    // from. Changing it means changing that expectation too.
    return Url::fileURLWithPath(folder_.write("main.jsbundle", "registerComponent();"));
  }

  fakes::TemporaryFolder folder_;
  fakes::CallJournal journal_;
  fakes::RecordingLogChannel log_;
  SerialQueue queue_{"test.modules"};
  ModuleRegistry modules_;
};

TEST_F(ScriptRuntimeTest, SetUpAsksForTheBundleReadsItThenCreatesEachModuleOnce) {
  LocatingDelegate delegate(packedBundle(), journal_);
  ScriptRuntime runtime(delegate, Object{{"launched", true}}, modules_, log_);

  // ElementsAre matches the whole journal, so a second question to the delegate or a second
  // instance of a module would fail here as well as a wrong order.
  EXPECT_THAT(journal_.calls(),
              ElementsAre("delegate.bundleURL", "First#1 created", "Second#1 created"));
  EXPECT_EQ(delegate.asker(), &runtime);
  EXPECT_TRUE(runtime.isBundleLoaded());
  // Calling packedBundle() again rewrites the same file with the same text and gives an equal URL.
  EXPECT_EQ(runtime.bundleURL(), packedBundle());
  EXPECT_EQ(runtime.launchOptions(), (Object{{"launched", true}}));
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, "(20 bytes)"));
  ASSERT_NE(runtime.module("Second"), nullptr);
  EXPECT_EQ(runtime.module("Second")->moduleName(), "Second");
  EXPECT_EQ(runtime.module("Third"), nullptr);
}

TEST_F(ScriptRuntimeTest, MissingLocationGoesToTheErrorChannelAndModulesStillExist) {
  LocatingDelegate delegate(std::nullopt, journal_);
  ScriptRuntime runtime(delegate, std::nullopt, modules_, log_);

  EXPECT_FALSE(runtime.isBundleLoaded());
  EXPECT_FALSE(runtime.bundleURL().has_value());
  EXPECT_TRUE(log_.contains(LogLevel::kError, kNoBundleURLMessage));
  EXPECT_NE(runtime.module("First"), nullptr);
}

TEST_F(ScriptRuntimeTest, UnreadableBundleIsReportedWithItsLocation) {
  // The folder exists but this file is never written, so the location is a proper file URL and the
  // failure comes from opening it.
  Url missing = Url::fileURLWithPath(folder_.path() / "gone.jsbundle");
  LocatingDelegate delegate(missing, journal_);
  ScriptRuntime runtime(delegate, std::nullopt, modules_, log_);

  EXPECT_FALSE(runtime.isBundleLoaded());
  // Only the start of the message is compared, since the reason after it is the system's own error
  // text.
  EXPECT_TRUE(
      log_.contains(LogLevel::kError, "Could not load bundle at " + missing.absoluteString()));
}

TEST_F(ScriptRuntimeTest, RunningTheRootComponentIsReportedWithItsProperties) {
  LocatingDelegate delegate(packedBundle(), journal_);
  ScriptRuntime runtime(delegate, std::nullopt, modules_, log_);
  runtime.runApplication("strivoramobile", Object{});
  runtime.runApplication("other", Object{{"a", 1}});

  EXPECT_TRUE(log_.contains(LogLevel::kInfo, R"(Running "strivoramobile" with {})"));
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, R"(Running "other" with {"a":1})"));
}

TEST_F(ScriptRuntimeTest, NothingRunsWithoutABundle) {
  LocatingDelegate delegate(std::nullopt, journal_);
  ScriptRuntime runtime(delegate, std::nullopt, modules_, log_);
  runtime.runApplication("strivoramobile", Object{});
  // The log is searched for part of a message, so this one word rules out a start report for any
  // component.
  EXPECT_FALSE(log_.contains(LogLevel::kInfo, "Running"));
}

TEST_F(ScriptRuntimeTest, TeardownInvalidatesEachModuleOnItsQueueThenDestroysThem) {
  LocatingDelegate delegate(packedBundle(), journal_);
  ScriptRuntime runtime(delegate, std::nullopt, modules_, log_);
  journal_.clear();

  runtime.invalidate();
  // Both invalidations come before the first destruction: teardown makes two passes over the
  // modules, not one pass that finishes each module in turn.
  EXPECT_THAT(journal_.calls(), ElementsAre("First#1 invalidated", "Second#1 invalidated",
                                            "First#1 destroyed", "Second#1 destroyed"));
  EXPECT_FALSE(runtime.isValid());
  EXPECT_EQ(runtime.module("First"), nullptr);

  runtime.invalidate();
  // Two modules with two entries each make 4; a repeated teardown must add none.
  EXPECT_EQ(journal_.calls().size(), 4u);
}

TEST_F(ScriptRuntimeTest, DestroyingAValidRuntimeTearsItDown) {
  {
    // The inner scope ends the runtime's life without a call to invalidate(). The delegate is
    // declared first and so outlives the runtime, and the journal belongs to the fixture and can
    // still be read afterwards.
    LocatingDelegate delegate(packedBundle(), journal_);
    ScriptRuntime runtime(delegate, std::nullopt, modules_, log_);
    journal_.clear();
  }
  EXPECT_THAT(journal_.calls(), ElementsAre("First#1 invalidated", "Second#1 invalidated",
                                            "First#1 destroyed", "Second#1 destroyed"));
}

}  // namespace
}  // namespace strivora::platform
