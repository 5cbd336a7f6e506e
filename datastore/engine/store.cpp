#include "datastore/engine/store.h"

#include <algorithm>

#include "datastore/engine/deep_merge.h"
#include "datastore/engine/store_names.h"
#include "datastore/engine/text_length.h"

namespace strivora::datastore {

// How many keys ahead a Read asks for the manifest's index slot of a key.
constexpr std::size_t kKeyLookAhead = 8;

Store::Store(StoreProcess& process) : process_(process), files_(process) {}

void Store::invalidate() {
  files_.invalidate();
  retired_.clear();
  manifestInDoubt_ = false;  // the next setup reads what is on disk
}

std::optional<std::string> SharedReadResult::text(std::size_t index) const {
  const std::optional<std::string_view>& value = (*values)[index];
  if (!value) return std::nullopt;
  if (!written[index]) return std::string(*value);
  return ManifestValue::written(*value).text();
}

ReadResult Store::read(std::span<const KeyInput> keys) {
  SharedReadResult shared = readShared(keys);
  ReadResult result{.errors = std::move(shared.errors), .values = std::nullopt};
  if (!shared.values) return result;
  std::vector<std::optional<std::string>>& values = result.values.emplace();
  values.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) values.push_back(shared.text(i));
  return result;
}

SharedReadResult Store::readShared(std::span<const KeyInput> keys) {
  if (std::optional<StoreError> error = files_.setup()) return {.errors = {std::move(*error)}};
  SharedReadResult result;
  std::vector<std::optional<std::string_view>>& values = result.values.emplace();
  values.reserve(keys.size());
  result.written.resize(keys.size());
  // The manifest's text is shared once, and again when an entry erased on
  // the way has made the map move it.
  std::optional<std::size_t> sharedAt;
  // Keys asked for in the manifest's own order (a Read of every key a listing
  // gave, as an app's launch makes it) are each found one entry on from the
  // one before, by a comparison: no hashing, no index, no prefetch. The first
  // key out of that order goes back to lookups, which prefetch ahead.
  std::size_t next = 0;  // where the key after the last one found lies, in order
  bool inOrder = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!inOrder && i + kKeyLookAhead < keys.size() && keys[i + kKeyLookAhead]) {
      files_.manifest().prefetch(*keys[i + kKeyLookAhead]);
    }
    std::optional<std::string_view>& value = values.emplace_back();
    const KeyInput key = keys[i];
    if (!key) continue;
    const Manifest& manifest = files_.manifest();
    const ManifestMap::const_iterator entry = manifest.findFrom(next, *key);
    inOrder = entry != manifest.end() && entry.position() == next;
    if (entry != manifest.end()) next = entry.position() + 1;
    KeyLookUp found = lookUp(*key, entry, i);
    if (found.inlineValue) {
      if (sharedAt != files_.manifest().compactions()) {
        files_.manifest().shareText(result.owners);
        sharedAt = files_.manifest().compactions();
      }
      value = found.inlineValue->escaped();
      result.written[i] = true;
    } else if (found.text) {
      value = *found.text;
      result.owners.push_back(std::move(found.text));
    }
    if (found.error) result.errors.push_back(std::move(*found.error));
  }
  return result;
}

std::optional<StoreError> Store::clear() {
  files_.manifest().clear();
  retired_.clear();
  process_.valueCache().removeAll();
  if (platform::Result<void> removed = files_.removeStoreFolder(); !removed) {
    return StoreError{.kind = StoreErrorKind::kDeleteFolderFailed,
                      .platformError = removed.error()};
  }
  manifestInDoubt_ = false;  // there is none on disk
  return std::nullopt;
}

KeyListResult Store::listKeys() {
  if (std::optional<StoreError> error = files_.setup()) return {.error = std::move(error)};
  KeyListResult result;
  result.keys.reserve(files_.manifest().size());
  for (const auto& [key, ignored] : files_.manifest()) result.keys.emplace_back(key);
  return result;
}

Store::KeyLookUp Store::lookUp(std::string_view key, ManifestMap::const_iterator entry,
                               std::size_t item) {
  Manifest& manifest = files_.manifest();
  if (entry == manifest.end()) return {};
  if (const ManifestValue value = entry->second) return {.inlineValue = value};
  const std::string name(key);
  // What a merge reads of a long value the group has yet to write.
  if (const auto latest = latestPending_.find(name); latest != latestPending_.end()) {
    return {.text = pendingFiles_[latest->second].text};
  }
  if (platform::MemoryCache::Text cached = process_.valueCache().get(name)) {
    return {.text = std::move(cached)};
  }
  StoreFileRead file = files_.readValueFile(name);
  if (file.outcome == StoreFileRead::Outcome::kText) {
    const std::size_t cost = utf16Length(file.text);
    auto text = std::make_shared<const std::string>(std::move(file.text));
    process_.valueCache().put(name, text, cost);
    return {.text = std::move(text)};
  }
  // The file is there but could not be read (a locked device, say): the
  // entry stays, so that the value reads again once the file can be read,
  // and the manifest keeps naming it.
  if (file.outcome == StoreFileRead::Outcome::kError) {
    file.error.item = item;
    return {.error = std::move(file.error)};
  }
  manifest.erase(entry);  // missing: in memory only; the file names it until the next write
  return {};
}

void Store::reject(std::size_t item, StoreErrorKind kind, Batch& batch) {
  batch.errors.push_back({.kind = kind, .item = item});
}

bool Store::checkKey(std::size_t item, KeyInput key, Batch& batch) {
  if (!key) {
    reject(item, StoreErrorKind::kKeyNotText, batch);
    return false;
  }
  if (key->empty()) {
    batch.errors.push_back({.kind = StoreErrorKind::kKeyEmpty, .item = item, .key = std::string()});
    return false;
  }
  return true;
}

void Store::removeKey(std::size_t item, KeyInput key, Batch& batch) {
  if (!checkKey(item, key, batch)) return;
  Manifest& manifest = files_.manifest();
  const auto entry = manifest.find(*key);
  if (entry == manifest.end()) return;
  notePrior(*key);
  if (!entry->second) retireValueFile(std::string(*key));
  manifest.erase(entry);
  batch.needsManifest = true;
}

void Store::writeEntry(std::size_t item, const EntryInput& entry, Batch& batch) {
  if (entry.parts != 2) return reject(item, StoreErrorKind::kBadEntry, batch);
  if (!checkKey(item, entry.key, batch)) return;
  if (!entry.value) return reject(item, StoreErrorKind::kBadEntry, batch);
  writeText(item, *entry.key, *entry.value, batch);
}

void Store::writeText(std::size_t item, std::string_view key, std::string_view text, Batch& batch) {
  Manifest& manifest = files_.manifest();
  // A text of at most kInlineThreshold bytes has no more UTF-16 units than
  // that: only longer ones are counted.
  const std::size_t length = text.size() <= kInlineThreshold ? 0 : utf16Length(text);
  if (length <= kInlineThreshold) {
    notePrior(key);
    if (const auto existing = manifest.find(key); existing == manifest.end()) {
      manifest.insert_or_assign(key, text);
    } else {
      if (!manifest.holdsText(existing)) retireValueFile(std::string(key));
      manifest.assign(existing, text);  // the key is found once
    }
    batch.needsManifest = true;
    return;
  }
  const std::string name(key);
  // Over a file the manifest on disk names, the value waits for the group's
  // manifest write (PendingFile), which needs no change for it unless in doubt.
  const bool pending = diskNamesFile(name);
  if (!pending) {
    if (platform::Result<void> written = files_.writeValueFile(name, text); !written) {
      return batch.errors.push_back(valueWriteFailed(item, name, written.error()));
    }
  }
  notePrior(name);
  retired_.erase(name);
  auto shared = std::make_shared<const std::string>(text);
  if (pending) {
    if (manifestInDoubt_) batch.needsManifest = true;
    latestPending_[name] = pendingFiles_.size();
    pendingFiles_.push_back({name, std::move(shared), length, item, &batch});
  } else {
    // A file the manifest on disk does not name: the change lasts only with
    // a manifest write that names it, even when the manifest in memory
    // already does (an earlier change of the group wrote it).
    createdFiles_.push_back(name);
    process_.valueCache().put(name, std::move(shared), length);
    batch.needsManifest = true;
  }
  if (!manifest.namesFile(name)) manifest.insert_or_assign(name, std::nullopt);
}

void Store::mergeEntry(std::size_t item, const EntryInput& entry, Batch& batch) {
  if (entry.parts == 0) return reject(item, StoreErrorKind::kBadEntry, batch);
  KeyLookUp stored;
  if (entry.key) {
    stored = lookUp(*entry.key, files_.manifest().find(*entry.key), item);
    // A merge into what an earlier change of the group made holds only with
    // that change's manifest write (every key the group changed has a prior).
    if (priors_.contains(std::string(*entry.key))) batch.needsManifest = true;
  }
  if (stored.error) return batch.errors.push_back(std::move(*stored.error));
  if (entry.parts == 1) return reject(item, StoreErrorKind::kBadEntry, batch);
  if (!stored.inlineValue && !stored.text) return writeEntry(item, entry, batch);
  if (!entry.value) return reject(item, StoreErrorKind::kBadEntry, batch);
  MergeResult merged =
      deepMergeJson(stored.text ? *stored.text : stored.inlineValue->text(), *entry.value);
  switch (merged.outcome) {
    case MergeResult::Outcome::kMerged:
      if (checkKey(item, entry.key, batch)) writeText(item, *entry.key, merged.text, batch);
      return;
    case MergeResult::Outcome::kIncomingInvalid:
    case MergeResult::Outcome::kStoredInvalid:
      batch.errors.push_back({.kind = StoreErrorKind::kMergeInvalidJson,
                              .item = item,
                              .parseError = std::move(merged.parseError)});
      return;
    case MergeResult::Outcome::kNotObjects:
      batch.errors.push_back({.kind = StoreErrorKind::kMergeNotObjects,
                              .item = item,
                              .key = std::string(*entry.key),
                              .problem = std::move(merged.problem)});
      return;
  }
}

StoreError Store::valueWriteFailed(std::size_t item, const std::string& key,
                                   const platform::PlatformError& error) {
  // The file may hold the new text (see writeValueFile()): from now on reads
  // go to the file, so the live store reads what a new process would.
  process_.valueCache().remove(key);
  return {
      .kind = StoreErrorKind::kWriteValueFailed, .item = item, .key = key, .platformError = error};
}

void Store::retireValueFile(const std::string& key) {
  process_.valueCache().remove(key);
  retired_.insert(key);
}

std::vector<StoreErrors> Store::commit(std::span<const ChangeRequest> requests) {
  std::vector<Batch> batches(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) apply(requests[i], batches[i]);
  std::optional<StoreError> failed;
  if (std::ranges::any_of(batches, &Batch::needsManifest)) {
    failed = files_.writeManifest();
    if (failed) {
      rollBack();
    } else {
      manifestInDoubt_ = false;
      for (const std::string& key : retired_) {
        // A key long again since keeps its file.
        if (!files_.manifest().namesFile(key)) files_.removeValueFile(key);
      }
    }
  }
  writePendingFiles(failed.has_value());
  priors_.clear();
  createdFiles_.clear();
  pendingFiles_.clear();
  latestPending_.clear();
  retired_.clear();
  std::vector<StoreErrors> answers;
  answers.reserve(batches.size());
  for (Batch& batch : batches) {
    if (failed && batch.needsManifest) batch.errors.push_back(*failed);
    answers.push_back(std::move(batch.errors));
  }
  return answers;
}

void Store::apply(const ChangeRequest& request, Batch& batch) {
  if (std::optional<StoreError> error = files_.setup()) {
    batch.errors.push_back(std::move(*error));
    return;
  }
  if (request.kind == ChangeRequest::Kind::kRemove) {
    for (std::size_t i = 0; i < request.keys.size(); ++i) removeKey(i, request.keys[i], batch);
    return;
  }
  for (std::size_t i = 0; i < request.entries.size(); ++i) {
    if (request.kind == ChangeRequest::Kind::kWrite) {
      writeEntry(i, request.entries[i], batch);
    } else {
      mergeEntry(i, request.entries[i], batch);
    }
  }
}

void Store::rollBack() {
  Manifest& manifest = files_.manifest();
  for (const auto& [key, prior] : priors_) {
    process_.valueCache().remove(key);
    if (!prior.stored) {
      manifest.erase(key);
    } else {
      manifest.insert_or_assign(
          key, prior.text ? std::optional<std::string_view>(*prior.text) : std::nullopt);
    }
  }
  retired_.clear();  // nothing of the group's is deleted
  // The failed write may have got as far as replacing the file (a sync after
  // the rename failed): the manifest as it was goes back first, and only
  // then are the group's new value files surely named by nothing.
  if (files_.writeManifest()) {
    manifestInDoubt_ = true;
    return;
  }
  manifestInDoubt_ = false;
  for (const std::string& key : createdFiles_) files_.removeValueFile(key);
}

void Store::writePendingFiles(bool manifestFailed) {
  const Manifest& manifest = files_.manifest();
  for (PendingFile& file : pendingFiles_) {
    if (manifestFailed && file.batch->needsManifest) continue;       // the change is undone
    if (!manifestFailed && !manifest.namesFile(file.key)) continue;  // set again, or removed, since
    if (platform::Result<void> written = files_.writeValueFile(file.key, *file.text); !written) {
      StoreErrors& errors = file.batch->errors;
      const auto later = std::ranges::find_if(
          errors, [&](const StoreError& error) { return error.item && *error.item > file.item; });
      errors.insert(later, valueWriteFailed(file.item, file.key, written.error()));
      continue;
    }
    process_.valueCache().put(file.key, file.text, file.length);
  }
}

void Store::notePrior(std::string_view key) {
  auto [prior, added] = priors_.try_emplace(std::string(key));
  if (!added) return;
  const Manifest& manifest = files_.manifest();
  const auto entry = manifest.find(key);
  prior->second.stored = entry != manifest.end();
  if (prior->second.stored && entry->second) prior->second.text = entry->second.text();
}

bool Store::diskNamesFile(const std::string& key) {
  if (const auto prior = priors_.find(key); prior != priors_.end()) {
    return prior->second.stored && !prior->second.text;
  }
  return files_.manifest().namesFile(key);
}

}  // namespace strivora::datastore
