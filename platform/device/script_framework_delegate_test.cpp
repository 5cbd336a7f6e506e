/*
 * Launches a delegate against recording doubles and checks the window it builds, the runtime it
 * creates and the order of the calls between them. A shared journal gathers the bundle callback
 * and the native module's life events, so one list shows their order across objects. Module
 * instances are numbered in it, so Store#2 means a second one was created. The tests cover launch,
 * a repeated launch, the base class alone, reload and teardown.
 */
#include "platform/device/script_framework_delegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/serial_queue.h"
#include "platform/fakes/call_journal.h"
#include "platform/fakes/recording_log.h"
#include "platform/fakes/recording_native_module.h"
#include "platform/fakes/temporary_folder.h"

namespace strivora::platform {
namespace {

using fakes::RecordingNativeModule;
using testing::ElementsAre;

// An application delegate as an application writes one: names its component
// and says where its bundle lies. It can also change its initial properties
// while the runtime asks for the bundle, to show when the base read them.
class TestAppDelegate final : public ScriptFrameworkDelegate {
 public:
  TestAppDelegate(ScriptFrameworkServices services, std::optional<Url> bundle,
                  fakes::CallJournal& journal)
      : ScriptFrameworkDelegate(services), bundle_(std::move(bundle)), journal_(journal) {}

  std::optional<Url> bundleURLForRuntime(ScriptRuntime& runtime) override {
    (void)runtime;
    journal_.record("delegate.bundleURL");
    // During a launch the base has already copied the properties, so this change does not reach
    // the root view of that launch.
    if (propertiesDuringSetUp_) setInitialProperties(*propertiesDuringSetUp_);
    return bundle_;
  }
  void changePropertiesDuringSetUp(Object properties) { propertiesDuringSetUp_ = properties; }

 private:
  std::optional<Url> bundle_;
  fakes::CallJournal& journal_;
  std::optional<Object> propertiesDuringSetUp_;
};

class ScriptFrameworkDelegateTest : public testing::Test {
 protected:
  ScriptFrameworkDelegateTest() {
    // The delegate's services hold modules_ by reference, so a module registered here, after
    // delegate_ was built, is still seen by the runtime.
    modules_.registerModule("Store", RecordingNativeModule::factory("Store", queue_, journal_));
    delegate_.setRootComponentName("strivoramobile");
    delegate_.setInitialProperties(Object{{"theme", "dark"}});
  }

  // Walks down from the window instead of using delegate_.rootView(), so a test sees the view that
  // is really shown. Null when a link is missing.
  RootView* shownRootView() const {
    Window* window = delegate_.window();
    if (window == nullptr || window->rootViewController() == nullptr) return nullptr;
    return dynamic_cast<RootView*>(window->rootViewController()->view());
  }

  fakes::TemporaryFolder folder_;
  fakes::CallJournal journal_;
  fakes::RecordingLogChannel log_;
  SerialQueue queue_{"test.store"};
  ModuleRegistry modules_;
  // Differs from the 390 by 844 of Screen::standard(), so a frame of 320 by 568 shows that the
  // window took its size from this application.
  Application application_{Screen(Rect{0, 0, 320, 568})};
  // Declared last, so it is destroyed first, while the log, modules and journal that it refers to
  // still exist.
  TestAppDelegate delegate_{
      {log_, modules_}, Url::fileURLWithPath(folder_.write("main.jsbundle", "x")), journal_};
};

TEST_F(ScriptFrameworkDelegateTest, LaunchShowsTheRootComponentFullScreen) {
  Object options{{"url", "fb1://x"}};
  EXPECT_TRUE(delegate_.applicationDidFinishLaunchingWithOptions(application_, options));

  ASSERT_NE(delegate_.runtime(), nullptr);
  EXPECT_EQ(delegate_.runtime()->launchOptions(), options);
  RootView* rootView = shownRootView();
  ASSERT_NE(rootView, nullptr);
  EXPECT_EQ(rootView, delegate_.rootView());
  EXPECT_EQ(rootView->componentName(), "strivoramobile");
  EXPECT_EQ(rootView->initialProperties(), (Object{{"theme", "dark"}}));
  EXPECT_EQ(rootView->backgroundColor(), Color::kSystemBackground);
  EXPECT_EQ(rootView->runtime(), delegate_.runtime());
  Window* window = delegate_.window();
  EXPECT_EQ(window->frame(), (Rect{0, 0, 320, 568}));
  EXPECT_EQ(window->windowScene(), &application_.connectedScene());
  EXPECT_EQ(application_.connectedScene().delegate(), &delegate_);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, R"(Running "strivoramobile" with {"theme":"dark"})"));
}

TEST_F(ScriptFrameworkDelegateTest, InitialPropertiesAreReadBeforeTheRuntimeIsCreated) {
  // The switch to light happens inside the bundle callback. Had the launch read the properties
  // after creating the runtime, the view would hold light instead of dark.
  delegate_.changePropertiesDuringSetUp(Object{{"theme", "light"}});
  delegate_.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  EXPECT_EQ(shownRootView()->initialProperties(), (Object{{"theme", "dark"}}));
}

TEST_F(ScriptFrameworkDelegateTest, AnExistingRuntimeIsKept) {
  delegate_.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  ScriptRuntime* first = delegate_.runtime();
  // The second launch finds runtime_ set, so the exact journal below holds one bundle request and
  // one module, although a new window and root view are built.
  delegate_.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  EXPECT_EQ(delegate_.runtime(), first);
  EXPECT_THAT(journal_.calls(), ElementsAre("delegate.bundleURL", "Store#1 created"));
}

TEST_F(ScriptFrameworkDelegateTest, TheBaseHasNoBundleLocationOfItsOwn) {
  ScriptFrameworkDelegate base({log_, modules_});
  EXPECT_TRUE(base.applicationDidFinishLaunchingWithOptions(application_, std::nullopt));
  EXPECT_TRUE(log_.contains(LogLevel::kError, kBundleURLNotOverriddenMessage));
  EXPECT_TRUE(log_.contains(LogLevel::kError, kNoBundleURLMessage));
  EXPECT_FALSE(base.runtime()->bundleURL().has_value());
  EXPECT_TRUE(base.window()->isKeyWindow());
}

TEST_F(ScriptFrameworkDelegateTest, ReloadCreatesANewRuntimeThatAsksAgain) {
  Object options{{"k", "v"}};
  delegate_.applicationDidFinishLaunchingWithOptions(application_, options);
  // Emptied after the launch, so the launch's own entries, such as its Running line, cannot
  // satisfy the checks on the reload.
  journal_.clear();
  log_.clear();

  delegate_.reload();
  EXPECT_THAT(journal_.calls(), ElementsAre("Store#1 invalidated", "Store#1 destroyed",
                                            "delegate.bundleURL", "Store#2 created"));
  ASSERT_NE(delegate_.runtime(), nullptr);
  EXPECT_EQ(delegate_.runtime()->launchOptions(), options);
  EXPECT_EQ(shownRootView()->runtime(), delegate_.runtime());
  EXPECT_TRUE(log_.contains(LogLevel::kInfo, R"(Running "strivoramobile")"));
}

TEST_F(ScriptFrameworkDelegateTest, InvalidateTearsTheRuntimeDown) {
  delegate_.applicationDidFinishLaunchingWithOptions(application_, std::nullopt);
  journal_.clear();

  delegate_.invalidate();
  EXPECT_THAT(journal_.calls(), ElementsAre("Store#1 invalidated", "Store#1 destroyed"));
  EXPECT_EQ(delegate_.runtime(), nullptr);
  // The view stays in the window but must not keep a pointer to the destroyed runtime.
  EXPECT_EQ(shownRootView()->runtime(), nullptr);
}

}  // namespace
}  // namespace strivora::platform
