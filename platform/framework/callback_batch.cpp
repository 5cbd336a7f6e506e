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

CallbackBatch* CallbackBatch::open() { return openBatch; }

bool CallbackBatch::holds(const void* owner) const {
  return std::any_of(steps_.begin(), steps_.end(),
                     [owner](const auto& given) { return given.first == owner; });
}

}  // namespace strivora::platform
