// A run of completion callbacks that one piece of work calls back to back:
// the answers of a group of changes that were committed together. While a
// batch is open on a thread, whoever passes answers on (the bridge writing
// them out) may leave the step that sends them to the batch's end, so that a
// group's answers leave in one write instead of one each. A batch runs each
// step it was given, once, when it closes; an answer is never held past the
// callback run it belongs to.
//
// Thread-safety: a batch belongs to the thread that opened it, and only
// that thread's calls of atEnd() wait for it. A batch opened inside another
// one adds nothing: the outer one runs the steps.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace strivora::platform {

class CallbackBatch {
 public:
  CallbackBatch();
  // Runs the steps left to this batch, in the order they were first given.
  ~CallbackBatch();
  CallbackBatch(const CallbackBatch&) = delete;
  CallbackBatch& operator=(const CallbackBatch&) = delete;

  // Runs `step` when the batch open on this thread closes, or now when none
  // is open. Steps given under the same `owner` run once, the first one given.
  // `step` is made into a function to keep only when it is kept, so that an
  // owner who gives a step with every answer pays for one step a batch.
  template <typename Step>
  static void atEnd(const void* owner, Step&& step) {
    CallbackBatch* batch = open();
    if (batch == nullptr) return step();
    if (!batch->holds(owner)) batch->steps_.emplace_back(owner, std::forward<Step>(step));
  }

 private:
  // The batch open on this thread, if any.
  static CallbackBatch* open();
  bool holds(const void* owner) const;

  bool outermost_;
  std::vector<std::pair<const void*, std::function<void()>>> steps_;
};

}  // namespace strivora::platform
