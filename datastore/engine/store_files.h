// One store instance's view of its files: the manifest in memory and on
// disk, the value files and the store folder. Every file the store touches
// goes through here.
//
// Creating a StoreFiles runs the migration on the creating thread. Everything
// else must run on the store queue: nothing here takes a lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datastore/engine/manifest.h"
#include "datastore/engine/store_error.h"
#include "datastore/engine/store_process.h"
#include "platform/files/file_manager.h"

namespace strivora::datastore {

// The rule by which the store reads its files (the manifest and value files):
// nothing there is no text and no error; a file that cannot be read or is not
// UTF-8 gives an error naming the key.
struct StoreFileRead {
  enum class Outcome { kText, kNoFile, kError };
  Outcome outcome = Outcome::kNoFile;
  std::string text = {};                          // kText
  StoreError error{StoreErrorKind::kReadFailed};  // kError: kReadFailed or kIncorrectEncoding
};

// What a leading UTF-8 byte-order mark is. The platform's detection drops it,
// which suits the manifest. Value files hold the value's UTF-8 and nothing
// else (the store never writes a mark), so there the bytes EF BB BF are the
// value's own leading U+FEFF and are kept.
enum class LeadingMark { kDrop, kKeep };

// `key` is named in errors ("manifest.json" for the manifest).
StoreFileRead readStoreFile(platform::FileManager& files, const platform::Path& path,
                            std::string_view key, LeadingMark mark = LeadingMark::kDrop);

namespace manifest_log {
inline constexpr std::string_view kBackupExclusionFailed =
    "Failed to exclude the store folder from backup: ";
}  // namespace manifest_log

// What the last load of the manifest found that the store does not hold.
struct ManifestFindings {
  bool unparsable = false;             // the store started empty instead
  std::vector<SkippedMember> skipped;  // members neither text nor null
};

class StoreFiles {
 public:
  explicit StoreFiles(StoreProcess& process);
  StoreFiles(const StoreFiles&) = delete;
  StoreFiles& operator=(const StoreFiles&) = delete;

  // Creates the store folder once per process (durably, when it makes it),
  // applies the backup exclusion and loads the manifest once per instance.
  // Fails with the setup error; the next call then tries again.
  std::optional<StoreError> setup();

  // Writes the whole manifest atomically. Fails with kWriteManifestFailed;
  // the previous file then stays whole.
  std::optional<StoreError> writeManifest();

  // Writes a long value's file atomically and durably. On failure the file
  // holds the old text or, when only the final folder sync failed, the new.
  platform::Result<void> writeValueFile(std::string_view key, std::string_view text);
  // Removes a value file; a missing one is not an error.
  void removeValueFile(std::string_view key);

  // Removes the store folder with everything in it, durably, and forgets
  // that it was created. A missing folder is not an error.
  platform::Result<void> removeStoreFolder();

  // Drops the in-memory manifest; nothing on disk changes.
  void invalidate();

  StoreFileRead readValueFile(const std::string& key);
  platform::Path valueFilePath(std::string_view key);
  platform::Path manifestPath();

  Manifest& manifest() { return manifest_; }
  bool isSetUp() const { return setUp_; }
  const ManifestFindings& manifestFindings() const { return findings_; }

 private:
  void applyBackupExclusion();
  std::optional<StoreError> loadManifest();
  // `written`, or the failure to make the store folder's own entry durable
  // when this is the process's first change.
  platform::Result<void> durableChange(platform::Result<void> written);

  StoreProcess& process_;
  const StoreEnvironment& env_;
  Manifest manifest_;
  // The pieces of the last manifest written and the short ones joined, kept
  // so that the next write fills memory that is already there.
  std::string manifestBuffer_;
  std::vector<std::string_view> manifestPieces_;
  ManifestFindings findings_;
  bool setUp_ = false;
};

}  // namespace strivora::datastore
