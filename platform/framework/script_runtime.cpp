/*
 * Reads the script bundle to learn its size and holds the native modules made from the registry's
 * factories. Construction asks the delegate for the URL, loads the bundle, then creates the
 * modules; a failed load is logged and does not stop that. The recorded size doubles as the loaded
 * flag that gates running an application.
 */
#include "platform/framework/script_runtime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/json.h"

namespace strivora::platform {
namespace {

// The size of the bundle at `url`, read whole, or why it could not be read.
Result<std::size_t, std::string> readBundle(const Url& url) {
  std::optional<Path> path = url.filePath();
  if (!path) return std::string("not a local file URL.");
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::string(std::strerror(errno));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::string(std::strerror(errno));
  return bytes.size();
}

}  // namespace

ScriptRuntime::ScriptRuntime(ScriptRuntimeDelegate& delegate, std::optional<Object> launchOptions,
                             const ModuleRegistry& modules, LogChannel& log)
    : launchOptions_(std::move(launchOptions)), log_(log) {
  // The delegate is handed a runtime still under construction: launch options are set, but no
  // bundle is loaded and module() finds nothing yet.
  bundleURL_ = delegate.bundleURLForRuntime(*this);
  loadBundle();
  for (const auto& [name, factory] : modules.factories()) {
    if (std::unique_ptr<NativeModule> module = factory()) {
      modules_.emplace_back(name, std::move(module));
    } else {
      // The name gets no entry, so module() returns null for it, and the remaining factories still
      // run.
      log_.log(LogLevel::kError, "Native module \"" + name + "\" could not be created.");
    }
  }
}

void ScriptRuntime::loadBundle() {
  if (!bundleURL_) {
    log_.log(LogLevel::kError, kNoBundleURLMessage);
    return;
  }
  const std::string url = bundleURL_->redactedString();
  Result<std::size_t, std::string> size = readBundle(*bundleURL_);
  if (!size) {
    log_.log(LogLevel::kError, "Could not load bundle at " + url + ": " + size.error());
    return;
  }
  // Set only after a successful read. An empty file stores 0, which still counts as loaded because
  // isBundleLoaded() tests for presence, not size.
  bundleSize_ = size.value();
  log_.log(LogLevel::kInfo,
           "Loaded bundle " + url + " (" + std::to_string(*bundleSize_) + " bytes)");
}

NativeModule* ScriptRuntime::module(std::string_view name) const {
  const auto found = std::ranges::find(modules_, name, &decltype(modules_)::value_type::first);
  return found == modules_.end() ? nullptr : found->second.get();
}

void ScriptRuntime::runApplication(std::string_view name, const Object& initialProperties) {
  if (!isBundleLoaded()) return;  // the missing bundle has been reported already
  log_.log(LogLevel::kInfo,
           "Running \"" + std::string(name) + "\" with " + toJson(Value(initialProperties)));
}

void ScriptRuntime::invalidate() {
  if (!valid_) return;
  valid_ = false;
  for (const auto& [name, module] : modules_) {
    module->methodQueue().sync([target = module.get()] { target->invalidate(); });
  }
  // Runs only after every invalidate() has returned, so no module is destroyed while another is
  // still shutting down. Resetting one by one fixes the order, which clear() alone does not
  // promise.
  for (auto& entry : modules_) entry.second.reset();  // in registration order
  modules_.clear();
}

}  // namespace strivora::platform
