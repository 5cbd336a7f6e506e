/*
 * Works through a check's report and sorts the repairs it attempts into removed or failed.
 * Problems that are plain items on disk are deleted directly through the file manager. Entries
 * whose value file is missing are gathered first, then removed together by one "remove" request
 * run on a store's method queue, so this code never edits the manifest itself.
 */
#include "datastore/store_repair.h"

#include "datastore/error_object.h"
#include "datastore/key_value_store.h"

namespace strivora::datastore {

namespace {

using platform::Array;
using platform::Value;

void removeItem(platform::FileManager& files, const StoreProblem& problem,
                StoreRepairReport& repair) {
  platform::Result<void> removed = files.removeItem(problem.path);
  // An item that is already gone counts as removed, since its absence is the goal.
  if (removed || removed.error().code == platform::kFileNoSuchFile) {
    repair.removed.push_back(problem);
    return;
  }
  repair.failed.push_back({problem, removed.error().description});
}

// The message of the error in `errors` that concerns `key`, or of one that
// concerns no key (it concerns the whole request); empty when none does.
std::string errorFor(const Value& errors, const std::string& key) {
  if (!errors.isArray()) return {};
  for (const Value& error : errors.asArray()) {
    if (!error.isObject()) continue;
    const Value* errorKey = error.asObject().find("key");
    // An error that names another key is passed over, while one without a key applies to whichever
    // key is asked about. If the only error names "a", asking about "b" gives an empty string,
    // which removeEntries takes as success.
    if (errorKey && !(errorKey->isString() && errorKey->asString() == key)) continue;
    const Value* message = error.asObject().find("message");
    return message && message->isString() ? message->asString() : describe(error);
  }
  return {};
}

void removeEntries(StoreProcess& process, const std::vector<const StoreProblem*>& entries,
                   StoreRepairReport& repair) {
  platform::FileManager& files = process.environment().files;
  std::vector<const StoreProblem*> removing;
  Array keys;
  for (const StoreProblem* problem : entries) {
    // A file written since the check holds the key's value again.
    if (files.itemKind(problem->path) != platform::ItemKind::kNone) continue;
    removing.push_back(problem);
    keys.emplace_back(*problem->key);
  }
  if (removing.empty()) return;
  KeyValueStore store(process);
  Value errors;
  // The callback fills a local by reference, so the answer has to arrive before sync returns.
  // Otherwise errors would still be null below and each entry would count as removed.
  store.methodQueue().sync([&] {
    store.invoke("remove", Array{Value(std::move(keys))},
                 [&errors](Array answer) { errors = answer.empty() ? Value() : answer[0]; });
    store.invalidate();
  });
  for (const StoreProblem* problem : removing) {
    std::string reason = errorFor(errors, *problem->key);
    if (reason.empty()) {
      repair.removed.push_back(*problem);
    } else {
      repair.failed.push_back({*problem, std::move(reason)});
    }
  }
}

}  // namespace

StoreRepairReport repairStore(StoreProcess& process, const StoreCheckReport& report) {
  StoreRepairReport repair;
  std::vector<const StoreProblem*> entries;
  for (const StoreProblem& problem : report.problems) {
    if (!problem.repairable) continue;
    if (problem.kind == StoreProblemKind::kMissingValueFile && problem.key) {
      entries.push_back(&problem);
    } else {
      removeItem(process.environment().files, problem, repair);
    }
  }
  removeEntries(process, entries, repair);
  return repair;
}

}  // namespace strivora::datastore
