// The store the inspector shows: a way to run code with a store engine on
// its store queue, so that the inspector's reads and edits are ordinary
// store operations, in order with every other request of the process.
//
// Implementations are called from the inspector's request threads; run()
// and device() must be safe to call from any thread, and run() must not call
// `operation` once the store is gone.
#pragma once

#include <functional>
#include <optional>

#include "datastore/engine/store.h"
#include "host/device_conditions.h"

namespace strivora::host {

class InspectorStore {
 public:
  virtual ~InspectorStore() = default;
  // Runs `operation` on the store queue with the current store and waits for
  // it. False (and `operation` not run) when there is no store right now.
  virtual bool run(const std::function<void(datastore::Store&)>& operation) = 0;
  // The conditions of the device the store runs on, or null where there is
  // none (a container no app is using); they last while the inspector serves.
  virtual DeviceConditions* device() { return nullptr; }
};

// An inspector store of its own: one Store instance over `process`, created
// (migration included) by open() and invalidated on the store queue when this
// object goes away, as `strivora store` commands use the store. open() is
// called before any run(), which answers false until then.
class OwnedInspectorStore final : public InspectorStore {
 public:
  explicit OwnedInspectorStore(datastore::StoreProcess& process) : process_(process) {}
  ~OwnedInspectorStore() override {
    if (store_) process_.queue().sync([this] { store_->invalidate(); });
  }
  OwnedInspectorStore(const OwnedInspectorStore&) = delete;
  OwnedInspectorStore& operator=(const OwnedInspectorStore&) = delete;

  void open() { store_.emplace(process_); }

  bool run(const std::function<void(datastore::Store&)>& operation) override {
    if (!store_) return false;
    process_.queue().sync([&] { operation(*store_); });
    return true;
  }

 private:
  datastore::StoreProcess& process_;
  std::optional<datastore::Store> store_;
};

}  // namespace strivora::host
