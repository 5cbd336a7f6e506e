#include "datastore/engine/migration.h"

#include <optional>
#include <string>

#include "datastore/engine/store_names.h"
#include "platform/base/log.h"
#include "platform/files/durable_folder.h"
#include "platform/files/temporary_items.h"

namespace strivora::datastore {

namespace {

using platform::FileTime;
using platform::ItemKind;
using platform::Path;
using platform::PlatformError;
using platform::Result;

class Migration {
 public:
  Migration(const StoreEnvironment& environment, const Path& storeFolder)
      : env_(environment), files_(environment.files), storeFolder_(storeFolder) {}

  void run() {
    const Path documents = env_.searchPaths.documentsDirectory();
    const Path transit = documents / kStoreFolderName;
    if (std::optional<Path> source = legacySource(documents)) {
      takeOver(*source, transit, /*cleanUp=*/true);
    }
    takeOver(transit, storeFolder_, /*cleanUp=*/false);
  }

 private:
  // Picks the legacy folder to take over; when both are present the older
  // one is deleted (on equal age the second survives).
  std::optional<Path> legacySource(const Path& documents) {
    const Path first = documents / kFirstLegacyFolderName;
    const Path second = documents / kSecondLegacyFolderName;
    if (!isFolder(first)) return isFolder(second) ? std::optional(second) : std::nullopt;
    if (!isFolder(second)) return first;
    const bool firstIsNewer = isNewer(first, second);
    removeOld(firstIsNewer ? second : first);
    return firstIsNewer ? first : second;
  }

  void takeOver(const Path& from, const Path& to, bool cleanUp) {
    if (!isFolder(from)) return;
    const ItemKind target = files_.itemKind(to);
    // A link in the target's place, or on its way, is someone's own: it is
    // neither replaced nor followed, and the source stays for a later start.
    if (target == ItemKind::kLink) return;
    if (target != ItemKind::kNone) {
      if (isNewer(to, from)) {
        if (cleanUp) removeOld(from);
        return;
      }
      if (!cleanUp) return;
      if (Result<void> removed = files_.removeItem(to); !removed) {
        warn("Failed to remove new storage directory during migration", removed.error());
        return;
      }
    }
    copy(from, to, cleanUp);
  }

  void copy(const Path& from, const Path& to, bool cleanUp) {
    Result<void> copied = copyIntoPlace(from, to);
    if (copied.ok()) {
      if (cleanUp) removeOld(from);
      return;
    }
    if (copied.error().code == platform::kFileNoSuchFile && to == storeFolder_) {
      if (Result<void> created = platform::createFolderDurably(files_, to.parent_path());
          !created) {
        warn("Failed to create storage directory during migration.", created.error());
        return;
      }
      copied = copyIntoPlace(from, to);
      if (copied) return;
    }
    warn("Failed to copy old storage directory to new storage directory location during migration",
         copied.error());
  }

  Result<void> copyIntoPlace(const Path& from, const Path& to) {
    const Path temporary = migrationTemporaryFolder(to);
    {
      // No exit at once between the temporary folder's making and its end.
      const platform::TemporaryItemScope scope;
      if (files_.itemKind(temporary) != ItemKind::kNone) {
        (void)files_.removeItem(temporary);  // left by an interrupted copy
      }
      if (Result<void> copied = files_.copyFolder(from, temporary); !copied) return copied;
      if (Result<void> renamed = files_.rename(temporary, to); !renamed) {
        (void)files_.removeItem(temporary);
        return renamed;
      }
    }
    return files_.syncFolder(to.parent_path());
  }

  void removeOld(const Path& folder) {
    if (Result<void> removed = files_.removeItem(folder); !removed) {
      warn("Failed to remove old storage directory during migration", removed.error());
    }
  }

  bool isFolder(const Path& path) { return files_.itemKind(path) == ItemKind::kFolder; }

  // `a` is newer than `b` when a's manifest has a modification date and b's
  // has none or an earlier one.
  bool isNewer(const Path& a, const Path& b) {
    const Result<FileTime> dateOfA = files_.modificationDate(a / kManifestFileName);
    if (!dateOfA) return false;
    const Result<FileTime> dateOfB = files_.modificationDate(b / kManifestFileName);
    return !dateOfB || dateOfB.value() < dateOfA.value();
  }

  void warn(std::string_view reason, const PlatformError& error) {
    env_.log.log(platform::LogLevel::kWarning, std::string(reason) + ": " + error.description);
  }

  const StoreEnvironment& env_;
  platform::FileManager& files_;
  const Path& storeFolder_;
};

}  // namespace

platform::Path migrationTemporaryFolder(const platform::Path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".incoming");
}

void runMigration(const StoreEnvironment& environment, const platform::Path& storeFolder) {
  Migration(environment, storeFolder).run();
}

}  // namespace strivora::datastore
