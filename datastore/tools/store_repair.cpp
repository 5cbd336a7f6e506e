#include "datastore/tools/store_repair.h"

#include <algorithm>

#include "datastore/engine/error_object.h"
#include "datastore/engine/store.h"

namespace strivora::datastore {

namespace {

void removeItem(platform::FileManager& files, const StoreProblem& problem,
                StoreRepairReport& repair) {
  platform::Result<void> removed = files.removeItem(problem.path);
  if (removed || removed.error().code == platform::kFileNoSuchFile) {
    repair.removed.push_back(problem);
    return;
  }
  repair.failed.push_back({problem, removed.error().description});
}

// The message of the error in `errors` that concerns item `item`, or of one
// that concerns the whole request; empty when none does.
std::string reasonFor(const StoreErrors& errors, std::size_t item) {
  for (const StoreError& error : errors) {
    if (error.item && *error.item != item) continue;
    const platform::Object object = toErrorObject(error);
    const platform::Value* message = object.find("message");
    return message && message->isString() ? message->asString() : std::string();
  }
  return {};
}

void removeEntries(StoreProcess& process, const std::vector<const StoreProblem*>& entries,
                   StoreRepairReport& repair) {
  if (entries.empty()) return;
  std::vector<KeyInput> keys;
  for (const StoreProblem* problem : entries) keys.emplace_back(*problem->key);
  Store store(process);
  StoreErrors errors;
  process.queue().sync([&] {
    errors = store.remove(keys);
    store.invalidate();
  });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string reason = reasonFor(errors, i);
    if (reason.empty()) {
      repair.removed.push_back(*entries[i]);
    } else {
      repair.failed.push_back({*entries[i], std::move(reason)});
    }
  }
}

}  // namespace

StoreRepairReport repairStore(StoreProcess& process, const StoreCheckReport& report) {
  StoreRepairReport repair;
  // Whether the manifest holds members the store reads past: removing entries
  // through the store writes the manifest again, without them.
  const bool keepManifest = std::ranges::any_of(report.problems, [](const StoreProblem& problem) {
    return problem.kind == StoreProblemKind::kOtherKindEntry;
  });
  platform::FileManager& files = process.environment().files;
  std::vector<const StoreProblem*> entries;
  for (const StoreProblem& problem : report.problems) {
    if (!problem.repairable) continue;
    if (problem.kind != StoreProblemKind::kMissingValueFile || !problem.key) {
      removeItem(files, problem, repair);
    } else if (keepManifest) {
      repair.failed.push_back({problem,
                               "the manifest holds entries that are neither text nor null, which "
                               "writing it again would drop"});
    } else if (files.itemKind(problem.path) == platform::ItemKind::kNone) {
      // Else a file written since the check holds the key's value again.
      entries.push_back(&problem);
    }
  }
  removeEntries(process, entries, repair);
  return repair;
}

}  // namespace strivora::datastore
