// The take-over of folders left by earlier builds, run each time a store is
// created, on the creating thread: the legacy folders go into the transit
// folder (stage 1), and the transit folder into the store folder (stage 2).
// Failures are only logged as warnings; the store is created all the same.
//
// Every copy goes to a temporary folder beside its target and is renamed into
// place when complete, so an interrupted copy never leaves a half-filled
// folder that a later start would take for a complete one.
#pragma once

#include "datastore/engine/store_process.h"
#include "platform/files/file_manager.h"

namespace strivora::datastore {

// The name of the temporary folder a copy into `target` goes through.
platform::Path migrationTemporaryFolder(const platform::Path& target);

void runMigration(const StoreEnvironment& environment, const platform::Path& storeFolder);

}  // namespace strivora::datastore
