/*
 * Builds the script runtime, the root view and the window at launch, and can later replace the
 * runtime under the same view. The view only borrows the runtime, so each teardown detaches it
 * first and a reload attaches it again.
 */
#include "platform/device/script_framework_delegate.h"

namespace strivora::platform {

bool ScriptFrameworkDelegate::applicationDidFinishLaunchingWithOptions(
    Application& application, const std::optional<Object>& launchOptions) {
  Object properties = initialProperties_;
  if (!runtime_) createRuntime(launchOptions);
  auto rootView = std::make_unique<RootView>(*runtime_, rootComponentName_, std::move(properties));
  rootView->setBackgroundColor(Color::kSystemBackground);
  // Ownership moves to the controller below; this plain pointer is kept so that teardown and
  // reload can reach the view.
  rootView_ = rootView.get();
  auto controller = std::make_unique<ViewController>();
  controller->setView(std::move(rootView));
  window_ = std::make_unique<Window>(application.mainScreen().bounds, application.connectedScene());
  window_->setRootViewController(std::move(controller));
  window_->windowScene()->setDelegate(this);
  window_->makeKeyAndVisible();
  return true;
}

std::optional<Url> ScriptFrameworkDelegate::bundleURLForRuntime(ScriptRuntime& /*runtime*/) {
  services_.log.log(LogLevel::kError, kBundleURLNotOverriddenMessage);
  return std::nullopt;
}

// Keeps the launch options so that a reload can give the next runtime the same ones.
void ScriptFrameworkDelegate::createRuntime(const std::optional<Object>& launchOptions) {
  launchOptions_ = launchOptions;
  runtime_ =
      std::make_unique<ScriptRuntime>(*this, launchOptions, services_.modules, services_.log);
}

void ScriptFrameworkDelegate::invalidate() {
  // Makes a repeated call harmless, as when the loop ends after an earlier teardown.
  if (!runtime_) return;
  if (rootView_ != nullptr) rootView_->detach();
  runtime_->invalidate();
  runtime_.reset();
}

void ScriptFrameworkDelegate::reload() {
  invalidate();
  createRuntime(launchOptions_);
  if (rootView_ != nullptr) rootView_->attach(*runtime_);
}

}  // namespace strivora::platform
