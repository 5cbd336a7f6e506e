// The script runtime stand-in: what the script framework sets up to run the
// script bundle. Main thread only; the modules themselves are thread-safe as
// their own contracts say.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/url.h"
#include "platform/base/value.h"
#include "platform/framework/native_module.h"

namespace strivora::platform {

class ScriptRuntime;

// What the runtime asks of the object that created it.
class ScriptRuntimeDelegate {
 public:
  virtual ~ScriptRuntimeDelegate() = default;
  // Where the packaged script bundle lies, or none when there is no bundle.
  virtual std::optional<Url> bundleURLForRuntime(ScriptRuntime& runtime) = 0;
};

// The message the framework reports on its error channel when its delegate
// names no bundle.
inline constexpr std::string_view kNoBundleURLMessage =
    "No bundle URL present.\n\nMake sure the bundle is packaged with the app.";

class ScriptRuntime {
 public:
  // Sets the runtime up at once: asks `delegate` for the bundle location,
  // reads the bundle, creates the modules of `modules`. Failures to find or
  // read the bundle are reported on `log` at error level; the runtime then
  // has no bundle loaded but its modules exist all the same.
  ScriptRuntime(ScriptRuntimeDelegate& delegate, std::optional<Object> launchOptions,
                const ModuleRegistry& modules, LogChannel& log);
  ~ScriptRuntime() { invalidate(); }
  ScriptRuntime(const ScriptRuntime&) = delete;
  ScriptRuntime& operator=(const ScriptRuntime&) = delete;

  const std::optional<Object>& launchOptions() const { return launchOptions_; }
  const std::optional<Url>& bundleURL() const { return bundleURL_; }
  bool isBundleLoaded() const { return bundleSize_.has_value(); }
  bool isValid() const { return valid_; }

  // The instance of the module registered as `name`, or null (also after
  // teardown).
  NativeModule* module(std::string_view name) const;

  // Starts the bundle's root component `name` with `initialProperties`. The
  // stand-in reports the start on the log channel, when a bundle is loaded.
  void runApplication(std::string_view name, const Object& initialProperties);

  // Teardown: calls every module's invalidate() on that module's method queue,
  // waiting for it, then destroys the modules. Later calls do nothing.
  void invalidate();

 private:
  void loadBundle();

  std::optional<Object> launchOptions_;
  LogChannel& log_;
  std::optional<Url> bundleURL_;
  std::optional<std::size_t> bundleSize_;
  std::vector<std::pair<std::string, std::unique_ptr<NativeModule>>> modules_;
  bool valid_ = true;
};

}  // namespace strivora::platform
