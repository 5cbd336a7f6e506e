// Group commit and what a failed manifest write leaves: the requests of a
// group are applied in memory, the manifest is written once, and a failure
// puts back what the group changed (see store.h).
#include <algorithm>
#include <utility>

#include "datastore/engine/store.h"

namespace strivora::datastore {

std::vector<StoreErrors> Store::commit(std::span<const ChangeRequest> requests) {
  std::vector<Batch> batches(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) apply(requests[i], batches[i]);
  // One manifest write when any request needs it, then the pending value
  // files; each answer is its request's errors, then the write's when it
  // failed and the request needed it.
  std::optional<StoreError> failed;
  if (std::ranges::any_of(batches, &Batch::needsManifest)) {
    failed = files_.writeManifest();
    if (failed) {
      rollBack();
    } else {
      manifestInDoubt_ = false;
      const Manifest& manifest = files_.manifest();
      for (const std::string& key : retired_) {
        const auto entry = manifest.find(key);  // a key long again since keeps its file
        if (entry == manifest.end() || entry->second) files_.removeValueFile(key);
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
  // Each request sets the store up as it would alone: a failed setup is its
  // whole answer, and the next request tries again.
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
    if (manifestFailed && file.batch->needsManifest) continue;  // the change is undone
    if (!manifestFailed) {
      const auto entry = manifest.find(file.key);
      if (entry == manifest.end() || entry->second) continue;  // set again, or removed, since
    }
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
  const Manifest& manifest = files_.manifest();
  const auto entry = manifest.find(key);
  return entry != manifest.end() && !entry->second;
}

}  // namespace strivora::datastore
