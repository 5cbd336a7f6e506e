// The store engine: the six operations of the key-value store over plain
// texts, with typed results. It owns the store's files through StoreFiles,
// the value cache's use, and the bookkeeping that keeps a crash or a failed
// write from losing data. The store module (KeyValueStore) adapts it to the
// script framework's values; tools in the process call it directly.
//
// Creating a Store runs the migration on the creating thread. Every other
// call must run on the store queue (StoreProcess::queue()), one at a time;
// nothing here takes a lock. Answers are exactly what the operations answer
// on the device, as typed values: see StoreError for how they map.
//
// What an answer says is what the store holds:
// - A change whose manifest write fails has no effect (and answers that
//   write's error): the manifest in memory goes back to what is on disk, the
//   value files written only for it are removed, nothing it would have
//   deleted is deleted, and later requests see the store as if it had not
//   been sent.
// - No change is answered as done before what it reports is durable. A long
//   value written over a value file the manifest on disk names is durable by
//   itself; any other change only with the manifest write that names it,
//   whose error it answers when that write fails.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datastore/engine/store_error.h"
#include "datastore/engine/store_files.h"

namespace strivora::datastore {

// A key as the caller gave it: text, or none when it was not text.
using KeyInput = std::optional<std::string_view>;

// An entry of a Write or Merge as the caller gave it. Callers whose entries
// always are two texts fill in key and value; the store module also passes
// the entries of other shapes, so that their errors answer in order.
struct EntryInput {
  KeyInput key = {};                           // none: missing, or not text
  std::optional<std::string_view> value = {};  // none: missing, or not text
  std::size_t parts = 2;                       // its length; 0 when it is not a list
};

// A Read: the value of each key asked, in order (none: not stored), and the
// errors of the keys whose file could not be read. When the store could not
// be set up, `values` is none and `errors` holds why.
struct ReadResult {
  StoreErrors errors;
  std::optional<std::vector<std::optional<std::string>>> values;
};

// A Read without a copy, for answers that are written out rather than looked
// into: each value is a view (none: not stored) of its text or, where
// `written` is set (an inline value), of its JSON string content in the
// manifest; `owners` keep every view's memory alive, however the store
// changes afterwards. When the store could not be set up, `values` is none.
struct SharedReadResult {
  StoreErrors errors = {};
  std::optional<std::vector<std::optional<std::string_view>>> values = {};
  std::vector<bool> written = {};
  std::vector<std::shared_ptr<const void>> owners = {};

  // A copy of the text of the value at `index` (none: not stored).
  std::optional<std::string> text(std::size_t index) const;
};

// List keys: the stored keys, in no particular order, or the setup error.
struct KeyListResult {
  std::optional<StoreError> error = {};
  std::vector<std::string> keys = {};
};

// One Write, Merge or Remove request, for a group commit.
struct ChangeRequest {
  enum class Kind { kWrite, kMerge, kRemove };
  Kind kind = Kind::kWrite;
  std::span<const EntryInput> entries = {};  // write, merge
  std::span<const KeyInput> keys = {};       // remove
};

class Store {
 public:
  explicit Store(StoreProcess& process);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  ReadResult read(std::span<const KeyInput> keys);
  // The same Read, without a copy of any value.
  SharedReadResult readShared(std::span<const KeyInput> keys);

  // Write, Merge and Remove apply their items in order and write the manifest
  // once at the end. They answer the errors of the items that failed, in
  // order, then the manifest write's error; empty when all went well. When
  // the store cannot be set up, the answer is that one error.
  StoreErrors write(std::span<const EntryInput> entries) {
    return commitOne({.kind = ChangeRequest::Kind::kWrite, .entries = entries});
  }
  StoreErrors merge(std::span<const EntryInput> entries) {
    return commitOne({.kind = ChangeRequest::Kind::kMerge, .entries = entries});
  }
  StoreErrors remove(std::span<const KeyInput> keys) {
    return commitOne({.kind = ChangeRequest::Kind::kRemove, .keys = keys});
  }

  // Group commit: applies the requests in order, each exactly as it would be
  // alone (the rules above hold for each, and so does its answer), but a
  // burst of changes shares one manifest write and its syncs. A request that
  // merges into a key an earlier one of the group changed depends on that
  // write too. The group is visible only in speed.
  std::vector<StoreErrors> commit(std::span<const ChangeRequest> requests);

  // Removes every key and the store folder; the error is Clear's, if any.
  std::optional<StoreError> clear();

  KeyListResult listKeys();

  // The runtime is being torn down: drops everything held in memory.
  void invalidate();

  StoreProcess& process() { return process_; }
  // What setting up found in the manifest that the store does not hold.
  const ManifestFindings& manifestFindings() const { return files_.manifestFindings(); }

 private:
  // One Write, Merge or Remove request.
  struct Batch {
    StoreErrors errors;
    // Its effect lasts only once the manifest is written: it changed the
    // manifest in memory, or read what the group changed.
    bool needsManifest = false;
  };
  // A key's entry as the manifest on disk has it, noted before a group first
  // changes the key, so that a failed manifest write can put it back.
  struct Prior {
    bool stored = false;              // the key has an entry
    std::optional<std::string> text;  // its inline text; none: the null marker
  };
  // A long value over a value file the manifest on disk names. It is written
  // once the group's manifest write is done (or has failed), never before:
  // so a change that fails overwrites nothing durable, and one that
  // succeeds is answered only once its file holds it.
  struct PendingFile {
    std::string key;
    std::shared_ptr<const std::string> text;
    std::size_t length;  // in UTF-16 code units
    std::size_t item;
    Batch* batch;
  };
  // A key's value as the store holds it: inline, or a long value's text.
  struct KeyLookUp {
    std::optional<ManifestValue> inlineValue = {};
    std::shared_ptr<const std::string> text = {};
    std::optional<StoreError> error = {};
  };

  StoreErrors commitOne(const ChangeRequest& request) {
    return std::move(commit({&request, 1}).front());
  }
  // Sets the store up and applies a request as it would be alone, to the
  // manifest in memory (and long values to their files).
  void apply(const ChangeRequest& request, Batch& batch);
  // `entry` is what the manifest has for `key` (its end: none); an error
  // names the request's `item`.
  KeyLookUp lookUp(std::string_view key, ManifestMap::const_iterator entry, std::size_t item);
  // After a failed manifest write: puts back every entry the group changed
  // and writes the manifest again as it was, then removes the value files
  // only the group wrote. Should that write fail too, the files stay and the
  // manifest on disk is in doubt.
  void rollBack();
  // Writes the pending value files whose change holds: each of a request
  // that did not need the failed manifest write, or, when it was written,
  // each whose key is still long. A failed one is its request's error.
  void writePendingFiles(bool manifestFailed);
  void notePrior(std::string_view key);
  // Whether the manifest on disk names a value file for `key`.
  bool diskNamesFile(const std::string& key);
  void writeEntry(std::size_t item, const EntryInput& entry, Batch& batch);
  void mergeEntry(std::size_t item, const EntryInput& entry, Batch& batch);
  void removeKey(std::size_t item, KeyInput key, Batch& batch);
  void writeText(std::size_t item, std::string_view key, std::string_view text, Batch& batch);
  bool checkKey(std::size_t item, KeyInput key, Batch& batch);
  static void reject(std::size_t item, StoreErrorKind kind, Batch& batch);
  // The error of a long value's failed write, which its cache entry goes with.
  StoreError valueWriteFailed(std::size_t item, const std::string& key,
                              const platform::PlatformError& error);
  void retireValueFile(const std::string& key);

  StoreProcess& process_;
  StoreFiles files_;
  // Keys whose value files the in-memory manifest no longer names. They are
  // deleted once a manifest without them has been written, so that a crash
  // or a failed manifest write never leaves a null entry without its file.
  std::unordered_set<std::string> retired_;
  // The group's bookkeeping, empty between groups: each changed key's entry
  // before it, the keys whose value files it wrote where the manifest on
  // disk names none, and the long values it has yet to write.
  std::unordered_map<std::string, Prior> priors_;
  std::vector<std::string> createdFiles_;
  std::vector<PendingFile> pendingFiles_;
  std::unordered_map<std::string, std::size_t> latestPending_;  // into pendingFiles_
  // A manifest write failed and so did putting the old one back: the file
  // may hold either, so every change writes the manifest until one succeeds.
  bool manifestInDoubt_ = false;
};

}  // namespace strivora::datastore
