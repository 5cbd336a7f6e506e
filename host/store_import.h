// `strivora store import`: the members of a JSON object file written as one
// change. The file is checked whole before anything is written: it must be
// UTF-8 JSON, one object whose members are all text, with no empty key, no
// key twice and no value longer than a value `set --file` takes. Then it is
// written in parts of about 8 MB, the requests of one group commit that one
// manifest write makes durable.
//
// Not thread-safe: readImportFile() on the command's thread, writeImport()
// on the store queue.
#pragma once

#include <string>
#include <vector>

#include "datastore/engine/store.h"
#include "platform/base/value.h"

namespace strivora::host {

// The most bytes a value may hold, as for `set --file`.
inline constexpr std::size_t kMaxImportValueBytes = std::size_t{64} << 20;

// The members of an import file, or why it cannot be imported.
struct ImportEntries {
  std::vector<platform::Member> members;
  std::string problem;  // empty when the file can be imported
};

// Reads `bytes`, the file's content, which is freed before it answers.
ImportEntries readImportFile(std::string bytes);

// Writes `members` (checked by readImportFile()) into `store`; answers the
// store's errors, each once.
datastore::StoreErrors writeImport(datastore::Store& store,
                                   const std::vector<platform::Member>& members);

}  // namespace strivora::host
