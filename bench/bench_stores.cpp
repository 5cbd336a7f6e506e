/*
 * Keeps two pieces of process-wide state, the run folder and a map of filled subjects, and creates
 * both lazily. Asking for a store leads from filledStore through subjectFolder to runFolder, so
 * the first request also makes the folder. closeAllStores keeps the map entries and a later
 * filledStore reopens them, while removeRunFolder drops the entries and the files.
 */
#include "bench/bench_stores.h"

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "bench/leveldb_subject.h"
#include "bench/our_store_subject.h"
#include "bench/sqlite_subject.h"

namespace strivora::bench {

namespace {

// An empty path means that no run folder has been made or set yet.
std::filesystem::path& runFolderSlot() {
  static std::filesystem::path folder;
  return folder;
}

struct FilledStore {
  std::unique_ptr<Subject> subject;
  bool open = false;
};

// A std::map keeps its elements in place when others are added, so the references filledStore
// hands out stay valid until removeRunFolder clears the map.
std::map<std::pair<SubjectKind, std::size_t>, FilledStore>& filledStores() {
  static std::map<std::pair<SubjectKind, std::size_t>, FilledStore> stores;
  return stores;
}

std::filesystem::path makeRunFolder() {
  const char* parent = std::getenv("STRIVORA_BENCH_DIR");
  std::filesystem::path base = parent != nullptr && *parent != '\0' ? parent : "/tmp";
  std::filesystem::create_directories(base);
  std::string pattern = (base / "strivora-bench-XXXXXX").string();
  // mkdtemp overwrites the six X's in the string's own buffer, so `pattern` then holds the real
  // path.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace

std::string_view subjectName(SubjectKind kind) {
  switch (kind) {
    case SubjectKind::kOurs:
      return "ours";
    case SubjectKind::kSqlite:
      return "sqlite";
    case SubjectKind::kLevelDb:
      return "leveldb";
  }
  return "?";
}

const std::filesystem::path& runFolder() {
  std::filesystem::path& folder = runFolderSlot();
  if (folder.empty()) folder = makeRunFolder();
  return folder;
}

// Call this before anything asks for runFolder(), which would otherwise make a new folder first.
void setRunFolder(std::filesystem::path folder) { runFolderSlot() = std::move(folder); }

void removeRunFolder() {
  // The subjects are destroyed before their files are deleted. Any Subject reference obtained
  // earlier dangles from here on.
  filledStores().clear();
  std::filesystem::path& folder = runFolderSlot();
  if (folder.empty()) return;
  std::error_code ignored;
  // With an error_code, a failed deletion does not throw.
  std::filesystem::remove_all(folder, ignored);
  folder.clear();
}

std::filesystem::path subjectFolder(SubjectKind kind, std::size_t size) {
  return runFolder() / (std::string(subjectName(kind)) + "-" + std::to_string(size));
}

std::unique_ptr<Subject> makeSubject(SubjectKind kind, const std::filesystem::path& folder) {
  switch (kind) {
    case SubjectKind::kOurs:
      return std::make_unique<OurStoreSubject>(folder);
    case SubjectKind::kSqlite:
      return std::make_unique<SqliteSubject>(folder);
    case SubjectKind::kLevelDb:
      return std::make_unique<LevelDbSubject>(folder);
  }
  std::abort();
}

Subject& filledStore(SubjectKind kind, std::size_t size) {
  FilledStore& store = filledStores()[{kind, size}];
  if (!store.subject) {
    store.subject = makeSubject(kind, subjectFolder(kind, size));
    store.subject->open();
    store.subject->prepareWrite(storeEntries(size, 0));
    store.subject->runWrite();
    // Replaces the prepared entries with none, so that the subject does not hold a second copy of
    // the data during later workloads.
    store.subject->prepareWrite({});
    store.open = true;
  }
  // Reopens a store that closeAllStores closed, without filling it again. The flag does not notice
  // a workload calling close() on the subject itself, so such a workload must open it again before
  // others use it.
  if (!store.open) store.subject->open();
  store.open = true;
  return *store.subject;
}

std::filesystem::path ourStoreFolder(std::size_t size) {
  // Called for its effect: the store must exist on disk before its folder is used.
  filledStore(SubjectKind::kOurs, size);
  return OurStoreSubject::storeFolderIn(subjectFolder(SubjectKind::kOurs, size));
}

std::filesystem::path limitFolder(std::size_t size) {
  std::filesystem::path folder = runFolder() / ("limit-" + std::to_string(size));
  std::filesystem::create_directories(folder);
  return folder;
}

void closeAllStores() {
  for (auto& [ignored, store] : filledStores()) {
    store.subject->close();
    store.open = false;
  }
}

}  // namespace strivora::bench
