// The bridge: JSON lines on standard input, one answer line each on standard
// output. A line names a native module's method and its arguments, a URL to
// open, a reload of the script runtime, or a change of the device's
// conditions. Module calls run on the module's method queue and are answered
// from there, in request order per queue; a reload or a device change waits
// for every module call before it; everything else is answered at once.
//
// handleLine(), drain() and the target's calls run on the main thread; answers
// may be written from any thread (the writer serialises them).
#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/device_conditions.h"
#include "platform/base/value.h"
#include "platform/framework/native_module.h"

namespace strivora::host {

// What the bridge drives: the application behind it.
class BridgeTarget {
 public:
  virtual ~BridgeTarget() = default;
  // The current runtime's module registered as `name`, or null.
  virtual platform::NativeModule* module(std::string_view name) = 0;
  // The shell's open-URL callback.
  virtual bool openURL(const std::string& url, const platform::Object& options) = 0;
  // Tears the runtime down and creates it again.
  virtual void reload() = 0;
  // Makes the change of the device's conditions hold.
  virtual void changeDevice(DeviceChange change) = 0;
};

class AnswerWriter;
class BridgeBacklog;

class Bridge {
 public:
  // How many bytes of request lines may wait for their answers before the
  // bridge stops taking requests in (see BridgeBacklog).
  static constexpr std::size_t kBacklogBytes = std::size_t{1} << 20;

  Bridge(BridgeTarget& target, std::ostream& out, std::size_t backlogBytes = kBacklogBytes);

  // With `padded`, the line's memory stays readable for platform::kJsonPadding
  // bytes past its end (InputReader's lines do), and it is parsed where it
  // lies instead of copied first. Waits first while the module calls not yet
  // answered hold the backlog's bound.
  void handleLine(std::string_view line, bool padded = false);

  // Answers a line that could not be taken in (it was too long to hold) with
  // an error, under a null id.
  void refuseLine(std::string_view what);

  // Returns once every module call handled so far has been answered.
  void drain();

  // For a host that stops: the module calls that have not begun are not
  // made but answered with an error (the ones in progress finish and
  // answer), and so are later ones.
  void abandonPending();

 private:
  void callModule(const std::string& id, platform::Object& request, std::size_t lineBytes);
  void openURL(const std::string& id, const platform::Object& request);
  void reload(const std::string& id);
  void changeDevice(const std::string& id, const platform::Object& request);

  BridgeTarget& target_;
  std::shared_ptr<AnswerWriter> writer_;
  std::shared_ptr<std::atomic<bool>> abandoned_;
  std::shared_ptr<BridgeBacklog> backlog_;
  // The modules that have been called since the last drain.
  std::vector<platform::NativeModule*> called_;
};

}  // namespace strivora::host
