/*
 * Notes which parents are missing, has the file manager create the chain, then syncs the holding
 * folders from the outermost inwards.
 */
#include "platform/files/durable_folder.h"

#include <vector>

namespace strivora::platform {

Path withoutTrailingSeparator(const Path& path) {
  // "a/b/" has an empty filename and becomes "a/b"; "/" has no relative part and stays.
  if (path.has_filename() || !path.has_relative_path()) return path;
  return path.parent_path();
}

Path folderHolding(const Path& path) {
  const Path parent = withoutTrailingSeparator(path).parent_path();
  return parent.empty() ? Path(".") : parent;
}

Result<void> createFolderDurably(FileManager& files, const Path& path) {
  const Path target = withoutTrailingSeparator(path);
  // The parents that do not exist yet, innermost last once reversed.
  std::vector<Path> missing;
  // This must run before createFolder, after which no parent is missing. For "a/b/c/d" with only
  // "a" there, it collects "a/b/c" and "a/b"; the syncs are then "a", "a/b" and "a/b/c".
  for (Path folder = target.parent_path(); !folder.empty() && folder != folder.parent_path() &&
                                           files.itemKind(folder) == ItemKind::kNone;
       folder = folder.parent_path()) {
    missing.push_back(folder);
  }
  if (Result<void> created = files.createFolder(target); !created) return created;
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (Result<void> synced = files.syncFolder(folderHolding(*folder)); !synced) return synced;
  }
  return files.syncFolder(folderHolding(target));
}

}  // namespace strivora::platform
