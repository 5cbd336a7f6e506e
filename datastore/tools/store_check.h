// A look at a store's files from outside the six operations: what a crash, an
// interrupted copy or a hand edit can leave in and around the store folder
// that the operations never list and never clean up. The check only reads
// (through the environment's file manager). The repair removes what it found
// to be garbage: value files no entry names, files left by interrupted writes,
// unfinished copies of the migration, and null entries whose value file is
// missing. Entries are removed through the store's own remove operation, so
// the manifest is written as the store writes it; everything else through the
// file manager.
//
// Neither is synchronised with the store queue: run them while no store works
// on the same container (the host's `strivora store check [--repair]` does).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datastore/engine/store_process.h"
#include "platform/files/file_manager.h"

namespace strivora::datastore {

enum class StoreProblemKind {
  kMissingValueFile,      // a null entry whose value file is missing
  kUnnamedValueFile,      // a value file that no null entry names
  kTemporaryFile,         // left by an interrupted atomic write
  kStrayItem,             // neither the manifest nor a value file
  kOversizedInlineValue,  // an inline value over the inline threshold
  kUnreadableFile,        // the manifest, a value file or the folder cannot be read
  kNotUTF8,               // the manifest or a value file is not UTF-8
  kUnparsableManifest,    // the manifest is not a JSON object
  kOtherKindEntry,        // a manifest member whose value is neither text nor null
  kLeftoverFolder,        // a legacy, transit or unfinished migration folder
  kTransitFolder,         // a note, not a problem: the take-over's transit folder
};

// A stable identifier for reports read by programs ("missingValueFile").
std::string_view problemKindName(StoreProblemKind kind);

struct StoreProblem {
  StoreProblemKind kind;
  platform::Path path;             // the file or folder concerned
  std::optional<std::string> key;  // the manifest entry concerned, if any
  std::string detail;              // what exactly is wrong, for people
  bool repairable = false;         // whether repairStore() removes it
};

struct StoreCheckReport {
  platform::Path storeFolder;
  std::vector<StoreProblem> problems;  // store folder first, then the folders around it
  // What is worth knowing but wrong with nothing: the transit folder that a
  // take-over of an earlier build's folder keeps on purpose. Never repairable.
  std::vector<StoreProblem> notes;
  bool clean() const { return problems.empty(); }
};

// Inspects the store folder of `process` and the migration's folders of its
// container. Changes nothing on disk and runs no migration. Value files are
// judged against the manifest only when it was read and parsed; when it is
// missing they are reported as unnamed but kept by a repair, and when it is
// broken they are not judged at all, since nothing tells which keys they hold.
// Each member of the manifest that is neither text nor null is reported, its
// key's value file counts as named by it, and value files no entry names are
// then reported but kept by a repair, as for a missing manifest.
StoreCheckReport checkStore(StoreProcess& process);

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
