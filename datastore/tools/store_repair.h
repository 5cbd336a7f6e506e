// Removing what a store check found to be garbage: value files no entry names,
// files left by interrupted writes, unfinished copies of the migration, and
// null entries whose value file is missing. Entries are removed through the
// store's own remove operation, so the manifest is written as the store
// writes it; everything else through the environment's file manager.
//
// Not synchronised with other stores: run it while no store works on the same
// container (the host's `strivora store check --repair` does).
#pragma once

#include <string>
#include <vector>

#include "datastore/engine/store_process.h"
#include "datastore/tools/store_check.h"

namespace strivora::datastore {

struct StoreRepairFailure {
  StoreProblem problem;
  std::string reason;  // the file manager's description, or the store's error message
};

struct StoreRepairReport {
  std::vector<StoreProblem> removed;
  std::vector<StoreRepairFailure> failed;
};

// Removes the repairable problems of `report`, which a checkStore() of the
// same process made. Removing entries creates a store instance, which runs
// the migration as every store start does. A null entry whose value file has
// appeared since the check is left alone, and so is every null entry while the
// manifest holds members that are neither text nor null (writing the manifest
// again would drop them): those are reported as failed. Problems that are not
// repairable, and notes, are neither touched nor reported.
StoreRepairReport repairStore(StoreProcess& process, const StoreCheckReport& report);

}  // namespace strivora::datastore
