// Test-only: a native module that journals its life: "<name>#<n> created",
// "<name>#<n> invalidated" (with " off its queue" when invalidate() did not
// run on its method queue) and "<name>#<n> destroyed", where n counts the
// instances that one factory made. Its one method, "echo", answers with its
// arguments. Thread-safe as far as the journal goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/serial_queue.h"
#include "platform/fakes/call_journal.h"
#include "platform/framework/native_module.h"

namespace strivora::platform::fakes {

class RecordingNativeModule final : public NativeModule {
 public:
  // `queue` and `journal` must outlive the module.
  RecordingNativeModule(std::string name, int instance, SerialQueue& queue, CallJournal& journal);
  ~RecordingNativeModule() override;

  // A factory for a ModuleRegistry that numbers its instances from 1.
  static ModuleRegistry::Factory factory(std::string name, SerialQueue& queue,
                                         CallJournal& journal);

  std::string moduleName() const override { return name_; }
  SerialQueue& methodQueue() override { return queue_; }
  const std::vector<MethodSpec>& methods() const override;
  void invoke(std::string_view method, Array arguments, Callback callback) override;
  void invalidate() override;

 private:
  std::string label() const;

  std::string name_;
  int instance_;
  SerialQueue& queue_;
  CallJournal& journal_;
};

}  // namespace strivora::platform::fakes
