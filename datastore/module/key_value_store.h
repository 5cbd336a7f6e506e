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
// Creating a store runs the migration on the creating thread. Every operation
// and invalidate() run on the store queue (the module's method queue), one at
// a time. The value cache and the queue belong to the StoreProcess and are
// shared by all stores of the process.
#pragma once

#include <deque>
#include <string>

#include "datastore/engine/store.h"
#include "platform/framework/native_module.h"

namespace strivora::datastore {

class KeyValueStore final : public platform::NativeModule {
 public:
  explicit KeyValueStore(StoreProcess& process);

  std::string moduleName() const override;
  platform::SerialQueue& methodQueue() override { return store_.process().queue(); }
  const std::vector<platform::MethodSpec>& methods() const override;
  void invoke(std::string_view method, platform::Array arguments,
              platform::Callback callback) override;
  void invalidate() override;

  // The engine behind the module, for callers on the store queue.
  Store& store() { return store_; }

 private:
  // A change request of a group: its items (which the engine's inputs point
  // into, and which its error objects describe) and its callback.
  struct Pending {
    platform::Array items;
    std::vector<EntryInput> entries;
    std::vector<KeyInput> keys;
    platform::Callback callback;
  };

  // The answers: read (errors or null, [[key, value or null]...]); write,
  // merge, remove (errors or null); clear (error or null); listKeys (null,
  // keys), or (error, null) when the setup step fails.
  //
  // The Read of `keys`, which go on into the answer uncopied.
  void readKeys(platform::Value keys, const platform::Callback& callback);
  // Commits the request with those waiting directly behind it, and answers
  // each. `items`: the request's list.
  void change(ChangeRequest::Kind kind, platform::Value items, platform::Callback callback);
  void clear(const platform::Callback& callback);
  void listKeys(const platform::Callback& callback);
  // Adds a request to `group`, and to `requests` the engine's inputs for its
  // items, and answers the bytes of its keys and values.
  std::size_t hold(std::deque<Pending>& group, std::vector<ChangeRequest>& requests,
                   ChangeRequest::Kind kind, platform::Value items, platform::Callback callback);
  platform::Value errorObjects(const StoreErrors& errors, const platform::Array& items,
                               bool isEntry);

  Store store_;
};

// Registers the store's factory under its module name.
void registerKeyValueStore(platform::ModuleRegistry& registry, StoreProcess& process);

}  // namespace strivora::datastore
