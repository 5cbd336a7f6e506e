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

namespace migration_warnings {
inline constexpr std::string_view kRemoveOld =
    "Failed to remove old storage directory during migration";
inline constexpr std::string_view kRemoveNew =
    "Failed to remove new storage directory during migration";
inline constexpr std::string_view kCreateFolder =
    "Failed to create storage directory during migration.";
inline constexpr std::string_view kCopy =
    "Failed to copy old storage directory to new storage directory location during migration";
}  // namespace migration_warnings

// The name of the temporary folder a copy into `target` goes through.
platform::Path migrationTemporaryFolder(const platform::Path& target);

void runMigration(const StoreEnvironment& environment, const platform::Path& storeFolder);

}  // namespace strivora::datastore
