// What keeps a store from answering with all that its manifest holds, as a
// `strivora store` command finds out before it changes anything: a manifest
// that does not parse (the store then answers as if it held nothing and
// would replace it at its next change), that is not UTF-8 or cannot be read
// (the store answers every operation but Clear with that error), or that
// holds members neither text nor null (the store reads them as no value and
// would drop them at its next change). Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "datastore/engine/store_error.h"
#include "datastore/engine/store_files.h"
#include "platform/files/file_manager.h"

namespace strivora::host {

// The damage of the manifest at `manifest`, for people ("the manifest PATH
// does not parse, so the store answers as if it held nothing"), or none.
// `setupError`: the error of the store's setup, none when it set up;
// `findings`: what the store's load of the manifest found.
std::optional<std::string> describeManifestDamage(
    const std::optional<datastore::StoreError>& setupError,
    const datastore::ManifestFindings& findings, const platform::Path& manifest);

}  // namespace strivora::host
