#include "platform/framework/module_dispatch.h"

#include <algorithm>
#include <utility>

namespace strivora::platform {

namespace {

// The answer of one call: given once, through whichever copy of the
// completion callback is called first, or as a failure when the last copy
// goes away unanswered; and the end of the run it was given in.
class AnswerOnce {
 public:
  AnswerOnce(std::string method, Callback answered, CallFailure failed, AnswersEnded ended)
      : method_(std::move(method)),
        answered_(std::move(answered)),
        failed_(std::move(failed)),
        ended_(std::move(ended)) {}
  ~AnswerOnce() {
    if (!done_.exchange(true)) {
      failed_(method_ + " ended without an answer");
    } else {
      endRun();  // a taken call's run ends with its callback
    }
  }

  void answer(Array arguments) {
    if (done_.exchange(true)) return;  // a completion callback answers once
    answered_(std::move(arguments));
    // Seen by endRun() when the run is still on, and ended there.
    given_ = true;
    if (!running_) endAnswer();
  }

  void fail(std::string why) {
    if (!done_.exchange(true)) failed_(std::move(why));
  }

  void beginRun() { running_ = true; }
  void endRun() {
    running_ = false;
    if (given_) endAnswer();
  }

 private:
  void endAnswer() {
    if (ended_ && !endGiven_.exchange(true)) ended_();
  }

  std::string method_;
  Callback answered_;
  CallFailure failed_;
  AnswersEnded ended_;
  std::atomic<bool> done_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> given_{false};
  std::atomic<bool> endGiven_{false};
};

// A call as it waits on the method queue; takeNextCall() knows it by type.
struct QueuedCall {
  NativeModule* module;
  std::string method;
  Value arguments;
  std::shared_ptr<AnswerOnce> once;
  CallCancellation cancelled;

  bool wasCancelled() const { return cancelled && cancelled->load(); }

  Callback callback() const {
    return [once = once](Array answer) { once->answer(std::move(answer)); };
  }

  void operator()() {
    if (wasCancelled()) {
      once->fail("the host stopped before " + method + " began; it was not made");
      return;
    }
    once->beginRun();
    module->invoke(method, arguments.takeArray(), callback());
    once->endRun();
    // `once` goes with this task: if the module kept no callback, the call
    // is answered as failed here, on the queue.
  }
};

// Why `arguments` do not fit `method`, or empty when they do.
std::string checkArguments(const MethodSpec& method, const Value& arguments) {
  if (!arguments.isArray()) return "\"args\" must be a list";
  const Array& list = arguments.asArray();
  if (list.size() != method.parameters.size()) {
    return method.name + " takes " + std::to_string(method.parameters.size()) +
           " argument(s), got " + std::to_string(list.size());
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (method.parameters[i] == ArgumentKind::kArray && !list[i].isArray()) {
      return "argument " + std::to_string(i + 1) + " of " + method.name + " must be a list";
    }
  }
  return {};
}

}  // namespace

bool dispatchCall(NativeModule& module, std::string_view method, Value arguments, Callback answered,
                  CallFailure failed, CallCancellation cancelled, AnswersEnded ended) {
  const std::vector<MethodSpec>& methods = module.methods();
  const auto spec = std::ranges::find(methods, method, &MethodSpec::name);
  std::string problem = spec == methods.end() ? "unknown method \"" + std::string(method) +
                                                    "\" of module \"" + module.moduleName() + "\""
                                              : checkArguments(*spec, arguments);
  if (!problem.empty()) {
    failed(std::move(problem));
    return false;
  }
  auto once = std::make_shared<AnswerOnce>(spec->name, std::move(answered), std::move(failed),
                                           std::move(ended));
  module.methodQueue().async(
      QueuedCall{&module, spec->name, std::move(arguments), std::move(once), std::move(cancelled)});
  return true;
}

std::optional<TakenCall> takeNextCall(NativeModule& module,
                                      const std::function<bool(std::string_view method)>& wanted) {
  SerialQueue::Task task = module.methodQueue().takeNext([&](const SerialQueue::Task& next) {
    const QueuedCall* call = next.target<QueuedCall>();
    return call && call->module == &module && !call->wasCancelled() && wanted(call->method);
  });
  if (!task) return std::nullopt;
  QueuedCall& call = *task.target<QueuedCall>();
  call.once->beginRun();
  return TakenCall{std::move(call.method), call.arguments.takeArray(), call.callback()};
}

}  // namespace strivora::platform
