// The inspector's store in a `strivora run` session: the store module of the
// running runtime, reached through the main loop, so that the inspector works
// on the same store instance and store queue as the bridge. Its requests wait
// on that queue behind the bridge's, and a group commit the module holds is
// flushed before them.
//
// run() is safe from any thread and answers false before open() and after
// close(); device() is the session's, from open() on. A reload or the end of the session goes
// through exclusive(), so no inspector request sees a store being torn down.
#pragma once

#include <mutex>

#include "datastore/engine/store_names.h"
#include "datastore/module/key_value_store.h"
#include "host/inspector/inspector_store.h"
#include "platform/device/main_loop.h"

namespace strivora::host {

class SessionInspectorStore final : public InspectorStore {
 public:
  bool run(const std::function<void(datastore::Store&)>& operation) override {
    std::lock_guard lock(mutex_);
    if (!loop_) return false;
    auto* module = dynamic_cast<datastore::KeyValueStore*>(loop_->module(datastore::kModuleName));
    if (!module) return false;
    module->methodQueue().sync([&] { operation(module->store()); });
    return true;
  }

  // Runs `change` while no inspector request is in progress.
  template <typename Change>
  void exclusive(Change change) {
    std::lock_guard lock(mutex_);
    change();
  }

  DeviceConditions* device() override {
    std::lock_guard lock(mutex_);
    return conditions_;
  }

  // The session's main loop, up from now on, and its device's conditions,
  // which must outlive this object.
  void open(platform::MainLoop& loop, DeviceConditions& conditions) {
    std::lock_guard lock(mutex_);
    loop_ = &loop;
    conditions_ = &conditions;
  }

  void close() {
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
  }

 private:
  platform::MainLoop* loop_ = nullptr;
  DeviceConditions* conditions_ = nullptr;
  std::mutex mutex_;
};

}  // namespace strivora::host
