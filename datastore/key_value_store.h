// The key-value store as the script framework's native module: the six
// operations the bundle calls (read, write, merge, remove, clear, listKeys),
// each answered exactly once through its completion callback.
//
// Creating a store runs the migration on the creating thread. Every operation
// and invalidate() run on the store queue (the module's method queue), one at
// a time; nothing here takes a lock. The value cache and the queue belong to
// the StoreProcess and are shared by all stores of the process.
#pragma once

#include <string>
#include <unordered_set>

#include "datastore/store_files.h"
#include "platform/framework/native_module.h"

namespace strivora::datastore {

class KeyValueStore final : public platform::NativeModule {
 public:
  explicit KeyValueStore(StoreProcess& process);
  ~KeyValueStore() override;

  std::string moduleName() const override;
  platform::SerialQueue& methodQueue() override { return process_.queue(); }
  std::vector<platform::MethodSpec> methods() const override;
  void invoke(std::string_view method, const platform::Array& arguments,
              platform::Callback callback) override;
  void invalidate() override;

  // (errors or null, [[key, value or null]...])
  void read(const platform::Array& keys, const platform::Callback& callback);
  // (errors or null)
  void write(const platform::Array& entries, const platform::Callback& callback);
  // (errors or null)
  void merge(const platform::Array& entries, const platform::Callback& callback);
  // (errors or null)
  void remove(const platform::Array& keys, const platform::Callback& callback);
  // (error or null)
  void clear(const platform::Callback& callback);
  // (null, keys), or (error, null) when the setup step fails
  void listKeys(const platform::Callback& callback);

 private:
  // A Write, Merge or Remove request.
  struct Batch {
    platform::Array errors;
    bool manifestChanged = false;
  };
  struct KeyRead {
    std::optional<std::string> value;
    std::optional<platform::Object> error;
  };

  using BatchStep = void (KeyValueStore::*)(const platform::Value& item, Batch& batch);

  // Runs the setup step, `step` for each item in order, the end-of-batch
  // manifest write, and answers (errors or null).
  void runBatch(const platform::Array& items, const platform::Callback& callback, BatchStep step);
  KeyRead readKey(const platform::Value& key);
  void writeEntry(const platform::Value& entry, Batch& batch);
  void mergeEntry(const platform::Value& entry, Batch& batch);
  void removeKey(const platform::Value& key, Batch& batch);
  void finishBatch(Batch& batch);
  std::optional<platform::Object> writeManifest();
  bool checkKey(const platform::Value& key, Batch& batch);
  void rejectEntry(const platform::Value& entry, Batch& batch);
  void retireValueFile(const std::string& key);
  void deleteRetiredValueFiles();
  void logError(const platform::Object& error);

  StoreProcess& process_;
  StoreFiles files_;
  // Keys whose value files the in-memory manifest no longer names. They are
  // deleted once a manifest without them has been written, so that a crash
  // or a failed manifest write never leaves a null entry without its file.
  std::unordered_set<std::string> retired_;
  // Keys dropped from the in-memory manifest because their value file could
  // not be read. The manifest file keeps their null entries until the bundle
  // writes or removes them, so a read error that passes loses nothing.
  std::unordered_set<std::string> unreadable_;
};

// Registers the store's factory under its module name.
void registerKeyValueStore(platform::ModuleRegistry& registry, StoreProcess& process);

}  // namespace strivora::datastore
