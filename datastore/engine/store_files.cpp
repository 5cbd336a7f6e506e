#include "datastore/engine/store_files.h"

#include "datastore/engine/error_object.h"
#include "datastore/engine/migration.h"
#include "datastore/engine/store_names.h"
#include "datastore/engine/value_file_name.h"
#include "platform/files/durable_folder.h"
#include "platform/files/text_file.h"

namespace strivora::datastore {

using platform::LogLevel;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

StoreFileRead readStoreFile(platform::FileManager& files, const platform::Path& path,
                            std::string_view key, LeadingMark mark) {
  using Outcome = StoreFileRead::Outcome;
  // One read instead of a look then a read: a missing file is the read's own
  // "no such file".
  platform::Result<std::string> bytes = files.readFile(path);
  if (!bytes.ok()) {
    if (bytes.error().code == platform::kFileNoSuchFile &&
        files.itemKind(path) == platform::ItemKind::kNone) {
      return {.outcome = Outcome::kNoFile};
    }
    return {.outcome = Outcome::kError,
            .error = {.kind = StoreErrorKind::kReadFailed,
                      .key = std::string(key),
                      .platformError = bytes.error()}};
  }
  const bool keepMark =
      mark == LeadingMark::kKeep && bytes.value().compare(0, kUtf8Mark.size(), kUtf8Mark) == 0;
  platform::DecodedText decoded = platform::detectEncoding(std::move(bytes).value());
  if (decoded.encoding != platform::kEncodingUTF8) {
    return {.outcome = Outcome::kError,
            .error = {.kind = StoreErrorKind::kIncorrectEncoding,
                      .key = std::string(key),
                      .encoding = decoded.encoding}};
  }
  StoreFileRead read{.outcome = Outcome::kText, .text = std::move(decoded.text)};
  if (keepMark) read.text.insert(0, kUtf8Mark);
  return read;
}

StoreFiles::StoreFiles(StoreProcess& process) : process_(process), env_(process.environment()) {
  runMigration(env_, process_.storeFolder());
}

std::optional<StoreError> StoreFiles::setup() {
  if (!process_.folderCreated()) {
    // A store folder this process makes is made durably: a folder whose
    // entry a power loss undoes takes every answered write with it. One that
    // is there already is made durable before the first change instead
    // (durableChange), so that a launch that only reads syncs nothing.
    const platform::Path& folder = process_.storeFolder();
    if (env_.files.itemKind(folder) != platform::ItemKind::kFolder) {
      if (platform::Result<void> created = platform::createFolderDurably(env_.files, folder);
          !created) {
        return StoreError{.kind = StoreErrorKind::kCreateFolderFailed,
                          .platformError = created.error()};
      }
      process_.setHolderSynced();
    }
    process_.setFolderCreated(true);
  }
  if (setUp_) return std::nullopt;
  applyBackupExclusion();
  if (std::optional<StoreError> error = loadManifest()) return error;
  setUp_ = true;
  return std::nullopt;
}

// An earlier process may have made the store folder, or a folder above it,
// and died before syncing its holder, which every file in it needs: so the
// first change of a process is answered only after those syncs. A failed
// sync fails the change, in place but not durable; the next tries again.
platform::Result<void> StoreFiles::durableChange(platform::Result<void> written) {
  if (!written) return written;
  if (!process_.holderSynced()) {
    platform::Result<void> synced =
        env_.files.syncFolder(platform::folderHolding(process_.storeFolder()));
    if (!synced) return synced;
    process_.setHolderSynced();
  }
  std::vector<platform::Path>& unsynced = process_.unsyncedHolders();
  while (!unsynced.empty()) {
    if (platform::Result<void> synced = env_.files.syncFolder(unsynced.back()); !synced) {
      return synced;
    }
    unsynced.pop_back();
  }
  return written;
}

void StoreFiles::applyBackupExclusion() {
  bool excluded = true;
  if (std::optional<platform::Value> setting =
          env_.package.infoValue(std::string(kBackupExclusionSetting))) {
    if (const bool* flag = std::get_if<bool>(&setting->storage())) {
      excluded = *flag;
    } else if (const auto* number = std::get_if<std::int64_t>(&setting->storage())) {
      excluded = *number != 0;
    }
  }
  const platform::Path& folder = process_.storeFolder();
  if (env_.files.itemKind(folder) != platform::ItemKind::kFolder) return;
  if (platform::Result<void> set = env_.files.setExcludedFromBackup(folder, excluded); !set) {
    env_.systemLog.write(std::string(manifest_log::kBackupExclusionFailed) +
                         set.error().description);
  }
}

std::optional<StoreError> StoreFiles::loadManifest() {
  StoreFileRead read = readStoreFile(env_.files, manifestPath(), kManifestFileName);
  findings_ = {};
  if (read.outcome == StoreFileRead::Outcome::kError) {
    env_.log.log(LogLevel::kError,
                 "Could not open the existing manifest, perhaps data protection is enabled?\n\n" +
                     describe(toErrorObject(read.error)));
    return std::move(read.error);
  }
  if (read.outcome == StoreFileRead::Outcome::kNoFile) {
    env_.log.log(LogLevel::kTrace, "Manifest does not exist - creating a new one.\n\n" +
                                       std::string(platform::kNullDescription));
    manifest_.clear();
    return std::nullopt;
  }
  ParsedManifest parsed = parseManifest(std::move(read.text), &findings_.skipped);
  findings_.unparsable = !parsed;
  if (!parsed) {
    env_.log.log(LogLevel::kError,
                 "Failed to parse manifest - creating a new one.\n\n" + parsed.error());
    manifest_.clear();  // the store starts empty; the next write replaces the file
  } else {
    manifest_ = std::move(parsed).value();
  }
  return std::nullopt;
}

std::optional<StoreError> StoreFiles::writeManifest() {
  manifest_.writePieces(manifestBuffer_, manifestPieces_);
  if (platform::Result<void> written = durableChange(
          platform::writeTextFileAtomically(env_.files, manifestPath(), manifestPieces_));
      !written) {
    return StoreError{.kind = StoreErrorKind::kWriteManifestFailed,
                      .platformError = written.error()};
  }
  return std::nullopt;
}

platform::Result<void> StoreFiles::writeValueFile(std::string_view key, std::string_view text) {
  return durableChange(platform::writeTextFileAtomically(env_.files, valueFilePath(key), text));
}

void StoreFiles::removeValueFile(std::string_view key) {
  // A file that stays is garbage that no entry names: check reports it and
  // its repair removes it.
  (void)env_.files.removeItem(valueFilePath(key));
}

platform::Result<void> StoreFiles::removeStoreFolder() {
  platform::Result<void> removed = env_.files.removeItem(process_.storeFolder());
  process_.setFolderCreated(false);
  // Until the folder holding it is synced, a power loss brings the removed
  // store folder back with everything in it.
  if (removed) removed = env_.files.syncFolder(process_.storeFolder().parent_path());
  if (!removed && removed.error().code == platform::kFileNoSuchFile) return {};
  return removed;
}

void StoreFiles::invalidate() {
  manifest_.clear();
  std::string().swap(manifestBuffer_);
  std::vector<std::string_view>().swap(manifestPieces_);
  setUp_ = false;
}

StoreFileRead StoreFiles::readValueFile(const std::string& key) {
  return readStoreFile(env_.files, valueFilePath(key), key, LeadingMark::kKeep);
}

platform::Path StoreFiles::valueFilePath(std::string_view key) {
  return process_.storeFolder() / valueFileName(key);
}

platform::Path StoreFiles::manifestPath() { return process_.storeFolder() / kManifestFileName; }

}  // namespace strivora::datastore
