/*
 * A module that writes its creation, calls, invalidation and destruction to a journal, each under
 * a label of name and instance number. The factory supplies the numbers, so a test can tell a
 * recreated module from the one before it.
 */
#include "platform/fakes/recording_native_module.h"

#include <memory>
#include <utility>

namespace strivora::platform::fakes {

RecordingNativeModule::RecordingNativeModule(std::string name, int instance, SerialQueue& queue,
                                             CallJournal& journal)
    : name_(std::move(name)), instance_(instance), queue_(queue), journal_(journal) {
  journal_.record(label() + " created");
}

RecordingNativeModule::~RecordingNativeModule() { journal_.record(label() + " destroyed"); }

ModuleRegistry::Factory RecordingNativeModule::factory(std::string name, SerialQueue& queue,
                                                       CallJournal& journal) {
  // Shared, so copies of the returned factory continue one count: the first module is #1, the next
  // #2. Another factory() call starts again from 1.
  auto made = std::make_shared<int>(0);
  return [name = std::move(name), made, &queue, &journal]() -> std::unique_ptr<NativeModule> {
    return std::make_unique<RecordingNativeModule>(name, ++*made, queue, journal);
  };
}

const std::vector<MethodSpec>& RecordingNativeModule::methods() const {
  // Static because a reference is returned, which must outlive the call.
  static const std::vector<MethodSpec> kMethods = {MethodSpec{"echo", {ArgumentKind::kAny}}};
  return kMethods;
}

void RecordingNativeModule::invoke(std::string_view method, Array arguments, Callback callback) {
  journal_.record(label() + "." + std::string(method));
  // Runs before invoke() returns, on the caller's thread, and whatever the method name is.
  callback(arguments);
}

void RecordingNativeModule::invalidate() {
  journal_.record(label() + " invalidated" + (queue_.isCurrent() ? "" : " off its queue"));
}

std::string RecordingNativeModule::label() const { return name_ + "#" + std::to_string(instance_); }

}  // namespace strivora::platform::fakes
