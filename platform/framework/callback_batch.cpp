#include "platform/framework/callback_batch.h"

#include <algorithm>

namespace strivora::platform {

namespace {
thread_local CallbackBatch* openBatch = nullptr;
}  // namespace

CallbackBatch::CallbackBatch() : outermost_(openBatch == nullptr) {
  if (outermost_) openBatch = this;
}

CallbackBatch::~CallbackBatch() {
  if (!outermost_) return;
  openBatch = nullptr;
  // A step may answer more (and so give steps again): they run at once now.
  for (auto& [owner, step] : steps_) step();
}

void CallbackBatch::atEnd(const void* owner, std::function<void()> step) {
  CallbackBatch* batch = openBatch;
  if (batch == nullptr) return step();
  auto& steps = batch->steps_;
  const bool known = std::any_of(steps.begin(), steps.end(),
                                 [owner](const auto& given) { return given.first == owner; });
  if (!known) steps.emplace_back(owner, std::move(step));
}

}  // namespace strivora::platform
