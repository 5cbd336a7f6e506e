// A look at a store's files from outside the six operations: what a crash, an
// interrupted copy or a hand edit can leave in and around the store folder
// that the operations never list and never clean up. The check only reads
// (through the environment's file manager); see store_repair.h for removing
// what it finds to be garbage.
//
// Not synchronised with the store queue: run it while no store works on the
// same container (the host's `strivora store check` does).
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

}  // namespace strivora::datastore
