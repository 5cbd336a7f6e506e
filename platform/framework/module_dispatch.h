// The one way native-module methods are called, as the script framework
// calls them. Safe to call from any thread but the module's method queue; the
// answer functions run on that queue (or at once, on the calling thread, for a
// call that cannot be made).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "platform/framework/native_module.h"

namespace strivora::platform {

// Why a call could not be made or was not answered.
using CallFailure = std::function<void(std::string why)>;

// A flag its owner raises to drop the calls that have not begun, for a host
// that stops: each is answered through `failed` instead of being made.
using CallCancellation = std::shared_ptr<const std::atomic<bool>>;

// Follows answers given during one run of a module's work, once that run has
// ended: for a caller that writes answers out and sends a run's in one write.
using AnswersEnded = std::function<void()>;

// Calls `method` of `module` with `arguments`, which must be a list. When the
// module has no such method or the arguments do not fit it, `failed` is
// called at once with why, nothing is queued, and the answer is false.
// Otherwise the call is queued (true), and exactly one of these happens on
// the method queue: `answered` with the completion callback's arguments (a
// second call of the callback is dropped), or `failed` when the module let go
// of the callback without calling it, or when `cancelled` was raised before
// the call began.
//
// `ended`, when given, is called once after `answered`: at once when the
// answer came after the call's run, else when the run ends. A call's run is
// its invoke() or, for a call that another one took (takeNextCall), the time
// until its taker lets go of its completion callback.
bool dispatchCall(NativeModule& module, std::string_view method, Value arguments, Callback answered,
                  CallFailure failed, CallCancellation cancelled = nullptr,
                  AnswersEnded ended = nullptr);

// A call that the running call took off the method queue, for its taker to
// make as invoke() would: answered exactly once through `callback`.
struct TakenCall {
  std::string method;
  Array arguments;
  Callback callback;
};

// From a module's invoke(), on its method queue: takes the call waiting
// directly behind, when it is a call of `module` that `wanted` accepts by its
// method and that has not been cancelled. None when there is no such call;
// the queue is then as it was. `wanted` runs under the queue's lock.
std::optional<TakenCall> takeNextCall(NativeModule& module,
                                      const std::function<bool(std::string_view method)>& wanted);

}  // namespace strivora::platform
