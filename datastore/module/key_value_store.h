// The key-value store as the script framework's native module: the six
// operations the bundle calls (read, write, merge, remove, clear, listKeys),
// each answered exactly once through its completion callback. A thin adapter
// over the store engine (Store): it reads the shape of the framework's
// values, calls the engine, and turns its typed errors into the bundle's
// error objects and the store's log lines.
//
// Write, Merge and Remove requests that wait on the store queue back to back
// are committed together (change(), Store::commit); any other call waiting
// between them ends the group.
//
// Every operation and invalidate() run on the store queue, the module's
// method queue, which all stores of the process share (see Store).
#pragma once

#include <string>

#include "datastore/engine/store.h"
#include "platform/framework/native_module.h"

namespace strivora::datastore {

class KeyValueStore final : public platform::NativeModule {
 public:
  explicit KeyValueStore(StoreProcess& process) : store_(process) {}

  std::string moduleName() const override;
  platform::SerialQueue& methodQueue() override { return store_.process().queue(); }
  const std::vector<platform::MethodSpec>& methods() const override;
  void invoke(std::string_view method, platform::Array arguments,
              platform::Callback callback) override;
  void invalidate() override { store_.invalidate(); }

  // The engine behind the module, for callers on the store queue.
  Store& store() { return store_; }

 private:
  Store store_;
};

void registerKeyValueStore(platform::ModuleRegistry& registry, StoreProcess& process);

}  // namespace strivora::datastore
