/*
 * Answers the script bundle's read, write, merge, remove, clear and listKeys calls over a manifest
 * that holds short texts inline and a null for a long text kept in its own file. Write, merge and
 * remove go through runBatch(), which applies a step to each item in memory, then has
 * finishBatch() write the manifest once. Within a batch, value files are written before the
 * manifest that names them and deleted after one that no longer does. retired_ holds keys whose
 * files await deletion; unreadable_ holds keys dropped from memory after a read error but still
 * named on disk.
 */
#include "datastore/key_value_store.h"

#include "datastore/deep_merge.h"
#include "datastore/error_object.h"
#include "datastore/store_names.h"
#include "datastore/text_length.h"
#include "platform/files/text_file.h"
#include "platform/framework/error_conversion.h"

namespace strivora::datastore {

using platform::ArgumentKind;
using platform::Array;
using platform::Callback;
using platform::Object;
using platform::Value;

namespace {

Value errorsOrNull(Array errors) {
  if (errors.empty()) return nullptr;
  return errors;
}

// How many keys ahead a Read asks for the manifest's index slot of a key.
constexpr std::size_t kKeyLookAhead = 8;

// A list of two values, moved in: a braced list would copy them, and a Read
// answer can hold every value of the store.
Array listOf(Value first, Value second) {
  Array list;
  list.reserve(2);
  list.push_back(std::move(first));
  list.push_back(std::move(second));
  return list;
}

}  // namespace

// `process` is held by reference and must outlive this store.
KeyValueStore::KeyValueStore(StoreProcess& process) : process_(process), files_(process) {}

KeyValueStore::~KeyValueStore() = default;

std::string KeyValueStore::moduleName() const { return std::string(kModuleName); }

std::vector<platform::MethodSpec> KeyValueStore::methods() const {
  return {{"read", {ArgumentKind::kArray}},
          {"write", {ArgumentKind::kArray}},
          {"merge", {ArgumentKind::kArray}},
          {"remove", {ArgumentKind::kArray}},
          {"clear", {}},
          {"listKeys", {}}};
}

// The names and argument kinds must agree with methods(): the four operations taking a list use
// argument 0 as an array without checking it here.
void KeyValueStore::invoke(std::string_view method, const Array& arguments, Callback callback) {
  if (method == "read") return read(arguments.at(0).asArray(), callback);
  if (method == "write") return write(arguments.at(0).asArray(), callback);
  if (method == "merge") return merge(arguments.at(0).asArray(), callback);
  if (method == "remove") return remove(arguments.at(0).asArray(), callback);
  if (method == "clear") return clear(callback);
  if (method == "listKeys") return listKeys(callback);
}

void KeyValueStore::invalidate() {
  files_.invalidate();
  // Keys still waiting after a failed manifest write are forgotten here, so no later batch deletes
  // their files.
  retired_.clear();
  unreadable_.clear();
}

void KeyValueStore::read(const Array& keys, const Callback& callback) {
  if (std::optional<Object> error = files_.setup()) {
    callback({Array{std::move(*error)}, nullptr});
    return;
  }
  Array errors;
  Array pairs;
  pairs.reserve(keys.size());
  // With 20 keys, i = 0 asks ahead for key 8 and i = 11 for key 19; from i = 12 on there is
  // nothing left to ask for.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A Read of many keys waits mostly for memory: ask for a later key early.
    if (i + kKeyLookAhead < keys.size() && keys[i + kKeyLookAhead].isString()) {
      files_.manifest().prefetch(keys[i + kKeyLookAhead].asString());
    }
    const Value& key = keys[i];
    KeyRead read = readKey(key);
    // Every key gets a pair, with null when it has no value, so the pairs stay in request order
    // even when a read also adds an error.
    pairs.emplace_back(listOf(key, read.value ? Value(std::move(*read.value)) : Value()));
    if (read.error) errors.emplace_back(std::move(*read.error));
  }
  callback(listOf(errorsOrNull(std::move(errors)), std::move(pairs)));
}

void KeyValueStore::write(const Array& entries, const Callback& callback) {
  runBatch(entries, callback, &KeyValueStore::writeEntry);
}

void KeyValueStore::merge(const Array& entries, const Callback& callback) {
  runBatch(entries, callback, &KeyValueStore::mergeEntry);
}

void KeyValueStore::remove(const Array& keys, const Callback& callback) {
  runBatch(keys, callback, &KeyValueStore::removeKey);
}

// A refused item adds its error and the rest still run: of three entries with one bad, two are
// stored and one error is answered. Steps change the manifest in memory at once, so later items
// see what earlier ones did. A failed manifest write adds its error last.
void KeyValueStore::runBatch(const Array& items, const Callback& callback, BatchStep step) {
  if (std::optional<Object> error = files_.setup()) {
    // Value(...) nests the list: a braced list whose only element is an
    // Array copies that Array under some compilers.
    callback({Value(Array{std::move(*error)})});
    return;
  }
  Batch batch;
  for (const Value& item : items) (this->*step)(item, batch);
  finishBatch(batch);
  callback({errorsOrNull(std::move(batch.errors))});
}

void KeyValueStore::removeKey(const Value& key, Batch& batch) {
  if (!checkKey(key, batch)) return;
  Manifest& manifest = files_.manifest();
  const auto entry = manifest.find(key.asString());
  if (entry == manifest.end()) {
    // A key whose file could not be read is gone from memory but would be put back by
    // writeManifest(); erasing it from unreadable_ makes the removal reach the disk. A key in
    // neither place changes nothing and is no error.
    if (unreadable_.erase(key.asString()) == 0) return;
    retireValueFile(key.asString());  // the manifest file still names it
    batch.manifestChanged = true;
    return;
  }
  // A null entry means the value is in a file. This must come before the erase, which ends the
  // life of entry->first.
  if (!entry->second) retireValueFile(entry->first);
  manifest.erase(entry);
  batch.manifestChanged = true;
}

// Unlike the other operations this runs without setup(). Memory is emptied first, so it stays
// empty even if deleting the folder fails.
void KeyValueStore::clear(const Callback& callback) {
  files_.manifest().clear();
  retired_.clear();
  unreadable_.clear();
  process_.valueCache().removeAll();
  platform::FileManager& files = process_.environment().files;
  platform::Result<void> removed = files.removeItem(process_.storeFolder());
  process_.setFolderCreated(false);
  // Until the folder holding it is synced, a power loss brings the removed
  // store folder back with everything in it.
  if (removed) removed = files.syncFolder(process_.storeFolder().parent_path());
  // A folder that was not there is already cleared, so that error counts as success.
  if (!removed && removed.error().code != platform::kFileNoSuchFile) {
    callback({makeErrorObject(messages::kDeleteFolderFailed, removed.error().description)});
    return;
  }
  callback({nullptr});
}

void KeyValueStore::listKeys(const Callback& callback) {
  if (std::optional<Object> error = files_.setup()) {
    // The error stands alone here, not in a list as in the other operations' answers.
    callback({std::move(*error), nullptr});
    return;
  }
  Array keys;
  keys.reserve(files_.manifest().size());
  for (const auto& [key, ignored] : files_.manifest()) keys.emplace_back(key);
  callback({nullptr, std::move(keys)});
}

// Looks in the manifest, then the shared cache, then the value file. An absent key gives neither
// value nor error. A file that gives no text takes its key out of the manifest in memory, so
// reading the key again finds it absent and reports no second error.
KeyValueStore::KeyRead KeyValueStore::readKey(const Value& key) {
  KeyRead read;
  if (!key.isString()) return read;  // the manifest only has text keys
  Manifest& manifest = files_.manifest();
  const auto entry = manifest.find(key.asString());
  if (entry == manifest.end()) return read;
  if (entry->second) {
    read.value = *entry->second;
    return read;
  }
  if (platform::MemoryCache::Text cached = process_.valueCache().get(entry->first)) {
    read.value = *cached;
    return read;
  }
  StoreFileRead file = files_.readValueFile(entry->first);
  if (file.outcome == StoreFileRead::Outcome::kText) {
    // The cache limit is counted in UTF-16 units, so the cost is too, not in bytes.
    const std::size_t cost = utf16Length(file.text);
    auto text = std::make_shared<const std::string>(std::move(file.text));
    process_.valueCache().put(entry->first, text, cost);
    read.value = *text;
    return read;
  }
  if (file.outcome == StoreFileRead::Outcome::kError) {
    read.error = std::move(file.error);
    // Only a read error is remembered: writeManifest() then keeps naming the file. With the other
    // outcome the key is left out of the next manifest written. The insert needs entry->first, so
    // it precedes the erase.
    unreadable_.insert(entry->first);
  }
  manifest.erase(entry);  // in memory only; the file names it until the next write
  return read;
}

// On false the error is already logged and in the batch, so callers just return.
bool KeyValueStore::checkKey(const Value& key, Batch& batch) {
  std::optional<Object> error;
  if (!key.isString()) {
    error = makeErrorObject(messages::kKeyNotText, describe(key), key);
  } else if (key.asString().empty()) {
    error = makeErrorObject(messages::kKeyEmpty, "", key);
  } else {
    return true;
  }
  logError(*error);
  batch.errors.emplace_back(std::move(*error));
  return false;
}

void KeyValueStore::rejectEntry(const Value& entry, Batch& batch) {
  Object error = makeErrorObject(messages::kBadEntry, describe(entry));
  logError(error);
  batch.errors.emplace_back(std::move(error));
}

void KeyValueStore::writeEntry(const Value& entry, Batch& batch) {
  if (!entry.isArray() || entry.asArray().size() != 2) return rejectEntry(entry, batch);
  const Value& key = entry.asArray()[0];
  if (!checkKey(key, batch)) return;
  const Value& value = entry.asArray()[1];
  if (!value.isString()) return rejectEntry(entry, batch);
  const std::string& name = key.asString();
  const std::string& text = value.asString();
  const std::size_t length = utf16Length(text);
  Manifest& manifest = files_.manifest();
  // The limit is inclusive and in UTF-16 units: 1024 letters "é" take 2048 bytes but stay inline,
  // while 1025 go to a file.
  if (length <= kInlineThreshold) {
    // The key has an old file if its entry is null, or if it was dropped as unreadable. The erase
    // also stops writeManifest() from treating the key as unreadable later.
    auto existing = manifest.find(name);
    const bool hadValueFile =
        existing != manifest.end() ? !existing->second : unreadable_.erase(name) > 0;
    if (hadValueFile) retireValueFile(name);
    manifest.insert_or_assign(name, text);
    batch.manifestChanged = true;
    return;
  }
  platform::Result<void> written = platform::writeTextFileAtomically(
      process_.environment().files, files_.valueFilePath(name), text);
  if (!written) {
    // The file holds the old text or, when only the final folder sync
    // failed, the new one: from now on reads go to the file, so the live
    // store reads what a new process would.
    process_.valueCache().remove(name);
    batch.errors.emplace_back(
        makeErrorObject(messages::kWriteValueFailed, written.error().description, key));
    return;
  }
  // An earlier item may have retired this key's file; without this the file just written could be
  // deleted at the end of the batch.
  retired_.erase(name);
  unreadable_.erase(name);
  process_.valueCache().put(name, std::make_shared<const std::string>(text), length);
  auto existing = manifest.find(name);
  // Replacing one long text with another leaves the null entry as it was, so this item alone
  // causes no manifest write.
  if (existing == manifest.end() || existing->second) {
    manifest.insert_or_assign(name, std::nullopt);
    batch.manifestChanged = true;
  }
}

void KeyValueStore::mergeEntry(const Value& entry, Batch& batch) {
  if (!entry.isArray() || entry.asArray().empty()) return rejectEntry(entry, batch);
  const Array& parts = entry.asArray();
  // The read comes before the size check, so a stored value that cannot be read is reported even
  // for an entry with only a key.
  KeyRead stored = readKey(parts[0]);
  if (stored.error) {
    batch.errors.emplace_back(std::move(*stored.error));
    return;
  }
  if (parts.size() == 1) return rejectEntry(entry, batch);
  // With nothing stored, the incoming text is written as it is, without being parsed as JSON;
  // writeEntry() also reports a bad key or a wrong number of parts.
  if (!stored.value) return writeEntry(entry, batch);
  if (!parts[1].isString()) return rejectEntry(entry, batch);
  MergeResult merged = deepMergeJson(*stored.value, parts[1].asString());
  switch (merged.outcome) {
    case MergeResult::Outcome::kMerged:
      // Going through writeEntry() measures the merged text again, so a value that grew past the
      // inline limit moves to a file.
      writeEntry(Array{parts[0], std::move(merged.text)}, batch);
      return;
    case MergeResult::Outcome::kIncomingInvalid:
    case MergeResult::Outcome::kStoredInvalid:
      batch.errors.emplace_back(platform::errorObjectFromParseError(merged.parseError));
      return;
    case MergeResult::Outcome::kNotObjects:
      batch.errors.emplace_back(
          makeErrorObject(messages::kMergeNotObjects, merged.problem, parts[0]));
      return;
  }
}

void KeyValueStore::finishBatch(Batch& batch) {
  if (!batch.manifestChanged) return;
  // If this fails, the manifest on disk may still name the retired files, so they are kept, and
  // retired_ with them, until a later batch writes the manifest.
  if (std::optional<Object> error = writeManifest()) {
    batch.errors.emplace_back(std::move(*error));
    return;
  }
  deleteRetiredValueFiles();
}

// The manifest file as the in-memory manifest stands, with the null entries
// of the unreadable keys put back for the length of the write.
std::optional<Object> KeyValueStore::writeManifest() {
  Manifest& manifest = files_.manifest();
  std::vector<std::string> putBack;
  for (const std::string& key : unreadable_) {
    if (manifest.find(key) != manifest.end()) continue;
    manifest.insert_or_assign(key, std::nullopt);
    putBack.push_back(key);
  }
  std::optional<Object> error = files_.writeManifest();
  // Taken out again whether or not the write succeeded, so reads in this process still find these
  // keys absent.
  for (const std::string& key : putBack) manifest.erase(manifest.find(key));
  return error;
}

// Only marks the file; the cached text goes at once, so it cannot be served if the key later gets
// a null entry again.
void KeyValueStore::retireValueFile(const std::string& key) {
  process_.valueCache().remove(key);
  retired_.insert(key);
}

// Call only after the manifest has been written. A failed deletion is ignored and not tried again,
// since the set is emptied either way.
void KeyValueStore::deleteRetiredValueFiles() {
  const Manifest& manifest = files_.manifest();
  for (const std::string& key : retired_) {
    auto entry = manifest.find(key);
    if (entry != manifest.end() && !entry->second) continue;  // long again since
    if (unreadable_.contains(key)) continue;                  // still named on disk
    (void)process_.environment().files.removeItem(files_.valueFilePath(key));
  }
  retired_.clear();
}

void KeyValueStore::logError(const Object& error) {
  process_.environment().log.log(platform::LogLevel::kError, "\nError: " + describe(error));
}

// The factory keeps a reference to `process`, which must outlive its use by the registry; the
// stores it makes share that one queue, cache and folder state.
void registerKeyValueStore(platform::ModuleRegistry& registry, StoreProcess& process) {
  registry.registerModule(std::string(kModuleName),
                          [&process] { return std::make_unique<KeyValueStore>(process); });
}

}  // namespace strivora::datastore
