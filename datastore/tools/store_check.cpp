#include "datastore/tools/store_check.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "datastore/engine/manifest.h"
#include "datastore/engine/migration.h"
#include "datastore/engine/store.h"
#include "datastore/engine/store_files.h"
#include "datastore/engine/store_names.h"
#include "datastore/engine/text_length.h"
#include "datastore/engine/value_file_name.h"
#include "platform/files/text_file.h"

namespace strivora::datastore {

namespace {

using platform::ItemKind;
using platform::Path;

class StoreChecker {
 public:
  explicit StoreChecker(StoreProcess& process)
      : env_(process.environment()), files_(env_.files), folder_(process.storeFolder()) {}

  StoreCheckReport run() {
    report_.storeFolder = folder_;
    checkStoreFolder();
    checkLeftoverFolders();
    return std::move(report_);
  }

 private:
  // How far the manifest could be read; value files are judged by it (see
  // checkStore()).
  enum class ManifestState { kMissing, kBroken, kOtherKinds, kSound };

  void checkStoreFolder() {
    const ItemKind kind = files_.itemKind(folder_);
    if (kind == ItemKind::kNone) return;  // nothing stored yet
    // A store folder that is a link, or lies behind one, is never looked
    // into: what it points to is outside the container.
    if (kind == ItemKind::kLink) {
      add(StoreProblemKind::kUnreadableFile, folder_, std::nullopt,
          "the store folder is a symbolic link (or a path through one); the store never follows "
          "it, and every operation but clear fails until it is a folder");
      return;
    }
    platform::Result<std::vector<std::string>> names = files_.listFolder(folder_);
    if (!names) {
      add(StoreProblemKind::kUnreadableFile, folder_, std::nullopt, names.error().description);
      return;
    }
    const ManifestState state = checkManifest();
    std::ranges::sort(names.value());
    for (const std::string& name : names.value()) checkItem(name, state);
  }

  ManifestState checkManifest() {
    const Path path = folder_ / kManifestFileName;
    const StoreFileRead file = readFile(path, LeadingMark::kDrop, std::nullopt);
    if (file.outcome == StoreFileRead::Outcome::kNoFile) return ManifestState::kMissing;
    if (file.outcome == StoreFileRead::Outcome::kError) return ManifestState::kBroken;
    std::vector<SkippedMember> skipped;
    ParsedManifest parsed = parseManifest(file.text, &skipped);
    if (!parsed) {
      add(StoreProblemKind::kUnparsableManifest, path, std::nullopt, parsed.error());
      return ManifestState::kBroken;
    }
    // Sorted, so that reports come out the same every time.
    std::map<std::string, ManifestEntry> entries;
    for (const auto& [key, value] : parsed.value()) entries.emplace(key, value.entry());
    for (const auto& [key, value] : entries) checkEntry(key, value);
    // Members the store reads past: reported, and a value file of their key is
    // theirs (not unnamed), since the entry may have been long before an edit.
    for (SkippedMember& member : skipped) {
      named_.insert(valueFileName(member.key));
      add(StoreProblemKind::kOtherKindEntry, path, std::move(member.key),
          "its value is " + std::string(member.kind) +
              ", neither text nor null: the store reads it as no value and drops it from the "
              "manifest at its next change");
    }
    return skipped.empty() ? ManifestState::kSound : ManifestState::kOtherKinds;
  }

  void checkEntry(const std::string& key, const ManifestEntry& value) {
    if (value) {
      const std::size_t length = utf16Length(*value);
      if (length > kInlineThreshold) {
        add(StoreProblemKind::kOversizedInlineValue, folder_ / kManifestFileName, key,
            std::to_string(length) + " UTF-16 code units inline, over the threshold of " +
                std::to_string(kInlineThreshold));
      }
      return;
    }
    const std::string name = valueFileName(key);
    named_.insert(name);
    const Path path = folder_ / name;
    if (readFile(path, LeadingMark::kKeep, key).outcome == StoreFileRead::Outcome::kNoFile) {
      add(StoreProblemKind::kMissingValueFile, path, key,
          "the entry is null but its value file is missing",
          /*repairable=*/true);
    }
  }

  void checkItem(const std::string& name, ManifestState state) {
    if (name == kManifestFileName) return;
    const Path path = folder_ / name;
    if (platform::isAtomicWriteTemporaryName(name)) {
      add(StoreProblemKind::kTemporaryFile, path, std::nullopt, "left by an interrupted write",
          /*repairable=*/!unusualItem(path));
      return;
    }
    if (named_.contains(name)) return;  // judged with its entry
    if (!isValueFileName(name) || files_.itemKind(path) != ItemKind::kFile) {
      const std::optional<std::string> unusual = unusualItem(path);
      add(StoreProblemKind::kStrayItem, path, std::nullopt,
          unusual ? *unusual + "; the store never reads it or follows it"
                  : "neither the manifest nor a value file; the store never reads it");
      return;
    }
    if (state == ManifestState::kBroken) return;  // no telling which key it holds
    add(StoreProblemKind::kUnnamedValueFile, path, std::nullopt,
        state == ManifestState::kMissing
            ? "no entry names it, as there is no manifest; a repair keeps it"
        : state == ManifestState::kOtherKinds
            ? "no entry of the manifest names it, but the manifest holds members neither text "
              "nor null; a repair keeps it"
            : "no entry of the manifest names it",
        /*repairable=*/state == ManifestState::kSound);
  }

  void checkLeftoverFolders() {
    const Path documents = env_.searchPaths.documentsDirectory();
    const Path transit = documents / kStoreFolderName;
    for (std::string_view legacy : {kFirstLegacyFolderName, kSecondLegacyFolderName}) {
      leftover(documents / legacy,
               "a legacy store folder; the next store start moves it to the transit folder, or "
               "deletes it when that is newer");
    }
    noteTransitFolder(transit, files_.itemKind(folder_) != ItemKind::kNone);
    for (const Path& target : {transit, folder_}) {
      leftover(migrationTemporaryFolder(target), "an unfinished copy of the migration",
               /*repairable=*/true);
    }
  }

  // The take-over of an earlier build's folder copies it into the transit
  // folder and from there into the store folder, and keeps the transit folder:
  // that is how it is meant to be, so it is a note rather than a problem. A
  // link or special file in its place is no such folder: that one is.
  void noteTransitFolder(const Path& transit, bool storeExists) {
    if (files_.itemKind(transit) == ItemKind::kNone) return;
    if (unusualItem(transit)) return leftover(transit, {});
    report_.notes.push_back(
        {StoreProblemKind::kTransitFolder, transit, std::nullopt,
         storeExists ? "kept by the take-over of an earlier build's folder; while the store "
                       "folder exists no store reads it"
                     : "the store folder is missing, so the next store start copies this "
                       "folder's data into it (also after a clear)"});
  }

  void leftover(const Path& path, std::string detail, bool repairable = false) {
    if (files_.itemKind(path) == ItemKind::kNone) return;
    if (std::optional<std::string> unusual = unusualItem(path)) {
      detail =
          *unusual + " where the migration looks for a folder; it neither follows nor removes it";
      repairable = false;
    }
    add(StoreProblemKind::kLeftoverFolder, path, std::nullopt, std::move(detail), repairable);
  }

  // Reads a store file by the store's own rule, so that check sees what the
  // store would: value files keep a leading byte-order mark. A file that is
  // there but gives no UTF-8 text is reported (kError).
  StoreFileRead readFile(const Path& path, LeadingMark mark,
                         const std::optional<std::string>& key) {
    StoreFileRead read = readStoreFile(files_, path, path.filename().string(), mark);
    if (read.outcome != StoreFileRead::Outcome::kError) return read;
    const bool unreadable = read.error.kind == StoreErrorKind::kReadFailed;
    // For a file that is not UTF-8: the message the store answers with.
    std::string detail =
        unreadable ? read.error.platformError->description : errorMessage(read.error);
    if (std::optional<std::string> unusual = unusualItem(path)) {
      detail = *unusual + ", which the store does not read: " + detail;
    }
    add(unreadable ? StoreProblemKind::kUnreadableFile : StoreProblemKind::kNotUTF8, path, key,
        std::move(detail));
    return read;
  }

  // What a link or a special file is, for the report; none for a file or a
  // folder (or nothing). A path that passes through a link counts as one.
  std::optional<std::string> unusualItem(const Path& path) {
    const ItemKind kind = files_.itemKind(path);
    if (kind == ItemKind::kLink) return "a symbolic link (or a path through one)";
    if (kind == ItemKind::kOther) return "a special file (a pipe, socket or device)";
    return std::nullopt;
  }

  void add(StoreProblemKind kind, const Path& path, std::optional<std::string> key,
           std::string detail, bool repairable = false) {
    report_.problems.push_back({kind, path, std::move(key), std::move(detail), repairable});
  }

  const StoreEnvironment& env_;
  platform::FileManager& files_;
  const Path folder_;
  std::unordered_set<std::string> named_;  // value file names of the null entries
  StoreCheckReport report_;
};

// Reports `problem` as removed, or as failed for `reason` when there is one.
void settle(StoreRepairReport& repair, const StoreProblem& problem, std::string reason) {
  if (reason.empty()) return repair.removed.push_back(problem);
  repair.failed.push_back({problem, std::move(reason)});
}

// The message of the error in `errors` that concerns item `item`, or of one
// that concerns the whole request; empty when none does.
std::string reasonFor(const StoreErrors& errors, std::size_t item) {
  for (const StoreError& error : errors) {
    if (!error.item || *error.item == item) return errorMessage(error);
  }
  return {};
}

void removeEntries(StoreProcess& process, const std::vector<const StoreProblem*>& entries,
                   StoreRepairReport& repair) {
  if (entries.empty()) return;
  std::vector<KeyInput> keys;
  for (const StoreProblem* problem : entries) keys.emplace_back(*problem->key);
  Store store(process);
  StoreErrors errors;
  process.queue().sync([&] {
    errors = store.remove(keys);
    store.invalidate();
  });
  for (std::size_t i = 0; i < entries.size(); ++i)
    settle(repair, *entries[i], reasonFor(errors, i));
}

}  // namespace

std::string_view problemKindName(StoreProblemKind kind) {
  // In the order of StoreProblemKind.
  static constexpr std::string_view kNames[] = {
      "missingValueFile",     "unnamedValueFile", "temporaryFile", "strayItem",
      "oversizedInlineValue", "unreadableFile",   "notUTF8",       "unparsableManifest",
      "otherKindEntry",       "leftoverFolder",   "transitFolder"};
  static_assert(std::size(kNames) ==
                static_cast<std::size_t>(StoreProblemKind::kTransitFolder) + 1);
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : "unknown";
}

StoreCheckReport checkStore(StoreProcess& process) { return StoreChecker(process).run(); }

StoreRepairReport repairStore(StoreProcess& process, const StoreCheckReport& report) {
  StoreRepairReport repair;
  // Removing entries writes the manifest again, without members the store reads past.
  const bool keepManifest = std::ranges::any_of(report.problems, [](const StoreProblem& problem) {
    return problem.kind == StoreProblemKind::kOtherKindEntry;
  });
  platform::FileManager& files = process.environment().files;
  std::vector<const StoreProblem*> entries;
  for (const StoreProblem& problem : report.problems) {
    if (!problem.repairable) continue;
    if (problem.kind != StoreProblemKind::kMissingValueFile || !problem.key) {
      platform::Result<void> removed = files.removeItem(problem.path);
      settle(repair, problem,
             removed || removed.error().code == platform::kFileNoSuchFile
                 ? std::string()
                 : removed.error().description);
    } else if (keepManifest) {
      settle(repair, problem,
             "the manifest holds entries that are neither text nor null, which writing it again "
             "would drop");
    } else if (files.itemKind(problem.path) == platform::ItemKind::kNone) {
      // Else a file written since the check holds the key's value again.
      entries.push_back(&problem);
    }
  }
  removeEntries(process, entries, repair);
  return repair;
}

}  // namespace strivora::datastore
