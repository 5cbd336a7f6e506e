#include "platform/framework/module_dispatch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace strivora::platform {

namespace {

// The answer of one call: given once, through whichever copy of the
// completion callback is called first, or as a failure when the last copy
// goes away unanswered.
class AnswerOnce {
 public:
  AnswerOnce(std::string method, Callback answered, CallFailure failed)
      : method_(std::move(method)), answered_(std::move(answered)), failed_(std::move(failed)) {}
  AnswerOnce(const AnswerOnce&) = delete;
  AnswerOnce& operator=(const AnswerOnce&) = delete;
  ~AnswerOnce() {
    if (!done_.exchange(true)) failed_(method_ + " ended without an answer");
  }

  void answer(Array arguments) {
    if (done_.exchange(true)) return;  // a completion callback answers once
    answered_(std::move(arguments));
  }

  void fail(std::string why) {
    if (!done_.exchange(true)) failed_(std::move(why));
  }

 private:
  std::string method_;
  Callback answered_;
  CallFailure failed_;
  std::atomic<bool> done_{false};
};

// Why `arguments` do not fit `method`, or empty when they do.
std::string checkArguments(const MethodSpec& method, const Array& arguments) {
  if (arguments.size() != method.parameters.size()) {
    return method.name + " takes " + std::to_string(method.parameters.size()) +
           " argument(s), got " + std::to_string(arguments.size());
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (method.parameters[i] == ArgumentKind::kArray && !arguments[i].isArray()) {
      return "argument " + std::to_string(i + 1) + " of " + method.name + " must be a list";
    }
  }
  return {};
}

}  // namespace

bool dispatchCall(NativeModule& module, std::string_view method, Value arguments, Callback answered,
                  CallFailure failed, CallCancellation cancelled) {
  const std::vector<MethodSpec>& methods = module.methods();
  const auto spec = std::find_if(methods.begin(), methods.end(), [&](const MethodSpec& candidate) {
    return candidate.name == method;
  });
  if (spec == methods.end()) {
    failed("unknown method \"" + std::string(method) + "\" of module \"" + module.moduleName() +
           "\"");
    return false;
  }
  if (!arguments.isArray()) {
    failed("\"args\" must be a list");
    return false;
  }
  if (std::string problem = checkArguments(*spec, arguments.asArray()); !problem.empty()) {
    failed(std::move(problem));
    return false;
  }
  auto once = std::make_shared<AnswerOnce>(spec->name, std::move(answered), std::move(failed));
  // Calls of a grouped method carry the module as their mark, so that the
  // module can tell when more of them wait behind the one it runs.
  const void* mark = spec->grouped ? &module : nullptr;
  module.methodQueue().async(
      [&module, once = std::move(once), name = spec->name, args = std::move(arguments),
       cancelled = std::move(cancelled)]() mutable {
        if (cancelled && cancelled->load()) {
          // Through sync, which first finishes what the calls before this one
          // left deferred (a group's commit and answers): answers keep their
          // order.
          module.methodQueue().sync(
              [&] { once->fail("the host stopped before " + name + " began; it was not made"); });
          return;
        }
        module.invoke(name, args.takeArray(),
                      [once](Array answer) { once->answer(std::move(answer)); });
        // `once` goes with this task: if the module kept no callback, the
        // call is answered as failed here, on the queue.
        once.reset();
      },
      mark);
  return true;
}

}  // namespace strivora::platform
