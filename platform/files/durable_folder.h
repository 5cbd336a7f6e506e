// Creating folders so that they survive a power loss. FileManager::createFolder
// makes missing parents too, but a new folder's entry in its parent lasts only
// once that parent has been synced; this syncs it.
//
// Thread-safety: as the FileManager it works through.
#pragma once

#include "platform/files/file_manager.h"

namespace strivora::platform {

// Creates `path` and any missing parents (an existing folder is success), then
// syncs the folder holding each folder it created and the folder holding
// `path`, so that the whole chain is durable. On failure the folders already
// made stay; a later call syncs the folder holding `path` again but not the
// holders of parents an earlier call made.
[[nodiscard]] Result<void> createFolderDurably(FileManager& files, const Path& path);

// "a/b/" names the same folder as "a/b"; the parent is that of "a/b".
Path withoutTrailingSeparator(const Path& path);

// The folder whose entries name `path` (a trailing separator aside): the one
// to sync for `path`'s own entry to last. "." for a name without a folder.
Path folderHolding(const Path& path);

}  // namespace strivora::platform
