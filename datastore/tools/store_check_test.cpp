// The store check and repair on store folders broken in each way a crash, an
// interrupted copy or a hand edit can break them.
#include "datastore/tools/store_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "datastore/engine/migration.h"
#include "datastore/engine/value_file_name.h"
#include "tests/support/store_test_fixture.h"

namespace strivora::datastore {
namespace {

using platform::FileOperation;
using testing::StoreTest;
namespace fs = std::filesystem;

// Appends `unit` `times` times, so the length in bytes is `times` times that of `unit`; zero or a
// negative count gives an empty text.
std::string repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text.append(unit);
  return text;
}

// With 2000 units this is well over the inline threshold, so the store keeps it in a value file
// and the manifest holds null for its key.
const std::string kLong = repeat("v", 2000);

// Tests break the files on disk directly and then inspect them. The path helpers only compute
// names, so they can also be used for files that do not exist.
class StoreCheckTest : public StoreTest {
 protected:
  fs::path valueFile(const std::string& key) { return storeFolder() / valueFileName(key); }
  fs::path bundleFolder() { return storeFolder().parent_path(); }
  void writeManifest(const std::string& text) { writeFile(manifestFile(), text); }

  // The process made here is the one `process()` returns afterwards, so a test can pass the report
  // on to `repairStore(process(), report)`, which expects a report from the same process.
  StoreCheckReport check() {
    restartProcess();  // no store instance keeps a stale manifest in memory
    return checkStore(process());
  }

  // Every item of the container with its kind, bytes and modification time.
  std::map<std::string, std::string> snapshot() {
    // Keyed by path, so two snapshots compare equal whatever order the directory iterator used.
    // The modification time also reveals a file rewritten with the same bytes, and an added or
    // removed item changes the set of keys.
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(container_)) {
      std::string state = std::to_string(entry.last_write_time().time_since_epoch().count());
      if (entry.is_regular_file()) state += ":" + readFile(entry.path());
      items[entry.path().string()] = state;
    }
    return items;
  }
};

// Each problem as "kind path", one a line, for failure messages.
std::string listed(const std::vector<StoreProblem>& problems) {
  std::string text;
  for (const StoreProblem& problem : problems) {
    text.append(problemKindName(problem.kind))
        .append(" ")
        .append(problem.path.string())
        .append("\n");
  }
  return text;
}

// What the single problem of a case must look like. A `key` of `std::nullopt` demands that the
// problem names no entry, which is different from an entry with an empty key.
struct Expected {
  StoreProblemKind kind;
  fs::path path;
  std::optional<std::string> key;
  bool repairable;
};

void expectOnly(const StoreCheckReport& report, const Expected& expected) {
  // Must stop here on a wrong count, since `front()` on an empty vector is undefined. The
  // assertion only leaves this helper; the calling test goes on with its next case.
  ASSERT_EQ(report.problems.size(), 1u) << listed(report.problems);
  const StoreProblem& problem = report.problems.front();
  // The names are compared rather than the enumerators so that a failure prints readable text.
  EXPECT_EQ(problemKindName(problem.kind), problemKindName(expected.kind));
  EXPECT_EQ(problem.path, expected.path);
  EXPECT_EQ(problem.key, expected.key);
  EXPECT_EQ(problem.repairable, expected.repairable);
  EXPECT_FALSE(problem.detail.empty());
}

TEST_F(StoreCheckTest, StoresTheOperationsWroteAreClean) {
  EXPECT_TRUE(check().clean()) << "no store folder at all";
  // An answer of `[null]` means that the call reported no errors. This write leaves one inline
  // entry and one null entry with its value file.
  ASSERT_EQ(call("write", R"([[["short","1"],["long",")" + kLong + R"("]]])"), "[null]");
  ASSERT_EQ(call("merge", R"([[["obj","{\"a\":1}"]]])"), "[null]");
  // 1024 units sit right at the limit; one more, written inline by hand, is what the threshold
  // case of the next test reports.
  ASSERT_EQ(call("write", R"([[["edge",")" + repeat("x", 1024) + R"("]]])"), "[null]");
  // Each character takes two bytes in UTF-8 but one UTF-16 unit, so the value has 2048 bytes and
  // 1024 units. The check has to measure length as the store does, or it would complain about
  // values the store itself wrote.
  ASSERT_EQ(call("write", R"([[["wide",")" + repeat("\xC3\xA9", 1024) + R"("]]])"), "[null]");
  const StoreCheckReport report = check();
  EXPECT_EQ(report.storeFolder, storeFolder());
  EXPECT_TRUE(report.clean()) << listed(report.problems);
}

TEST_F(StoreCheckTest, ReportsEachWayTheFoldersCanBeBroken) {
  const fs::path documents = container_ / "Documents";
  // One way to break the folders and the one problem it must give. `expected` is computed while
  // the table is built, but `breakIt` runs later, in the loop, after the container has been
  // emptied. The lambdas capture by reference, so the locals they use must be declared before the
  // table.
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    Expected expected;
  };
  const std::string manifestWithA = R"({"a":"1"})";
  const Case cases[] = {
      {"null entry without its file",
       [&] { writeManifest(R"({"a":"1","gone":null})"); },
       {StoreProblemKind::kMissingValueFile, valueFile("gone"), "gone", true}},
      {"value file no entry names",
       [&] {
         // A parsed manifest is needed for the orphan to be repairable. Without one, the same file
         // is reported with `repairable` false, as a later case shows.
         writeManifest(manifestWithA);
         writeFile(valueFile("orphan"), kLong);
       },
       {StoreProblemKind::kUnnamedValueFile, valueFile("orphan"), std::nullopt, true}},
      {"value file of an inline entry",
       [&] {
         writeManifest(manifestWithA);
         // The key "a" is in the manifest, but as inline text. Only a null entry names a value
         // file, so this one counts as unnamed.
         writeFile(valueFile("a"), kLong);
       },
       {StoreProblemKind::kUnnamedValueFile, valueFile("a"), std::nullopt, true}},
      {"value file without any manifest",
       [&] { writeFile(valueFile("orphan"), kLong); },
       {StoreProblemKind::kUnnamedValueFile, valueFile("orphan"), std::nullopt, false}},
      {"temporary file of the manifest",
       [&] {
         writeManifest(manifestWithA);
         // Temporary names are a dot, the final file name and a `.tmp-` suffix with two parts; the
         // next case uses the same form for a value file.
         writeFile(storeFolder() / ".manifest.json.tmp-4711-2a", "{");
       },
       {StoreProblemKind::kTemporaryFile, storeFolder() / ".manifest.json.tmp-4711-2a",
        std::nullopt, true}},
      {"temporary file of a value file",
       [&] { writeFile(storeFolder() / ("." + valueFileName("k") + ".tmp-1-0"), "x"); },
       {StoreProblemKind::kTemporaryFile, storeFolder() / ("." + valueFileName("k") + ".tmp-1-0"),
        std::nullopt, true}},
      {"stray file",
       [&] { writeFile(storeFolder() / "notes.txt", "hello"); },
       {StoreProblemKind::kStrayItem, storeFolder() / "notes.txt", std::nullopt, false}},
      {"upper-case digest",
       [&] { writeFile(storeFolder() / "0123456789ABCDEF0123456789ABCDEF", "x"); },
       {StoreProblemKind::kStrayItem, storeFolder() / "0123456789ABCDEF0123456789ABCDEF",
        std::nullopt, false}},
      {"folder named like a value file",
       [&] { fs::create_directories(valueFile("folder") / "inside"); },
       {StoreProblemKind::kStrayItem, valueFile("folder"), std::nullopt, false}},
      {"inline value over the threshold",
       [&] { writeManifest(R"({"big":")" + repeat("x", 1025) + R"("})"); },
       {StoreProblemKind::kOversizedInlineValue, manifestFile(), "big", false}},
      {"inline value over the threshold in UTF-16 units only",
       [&] { writeManifest(R"({"big":")" + repeat("\xF0\x9F\x98\x80", 513) + R"("})"); },
       {StoreProblemKind::kOversizedInlineValue, manifestFile(), "big", false}},
      {"manifest that cannot be read",
       [&] { fs::create_directories(manifestFile()); },
       {StoreProblemKind::kUnreadableFile, manifestFile(), std::nullopt, false}},
      {"value file that cannot be read",
       [&] {
         writeManifest(R"({"k":null})");
         writeFile(valueFile("k"), kLong);
         // One read is let through, the manifest's, and the next one fails, the value file's.
         // Without `afterCalls` the failure would hit the manifest and the case would report the
         // wrong file.
         files_.failOn(FileOperation::kReadFile,
                       platform::noPermissionError(valueFile("k"), platform::FileAccess::kRead),
                       /*afterCalls=*/1);
       },
       {StoreProblemKind::kUnreadableFile, valueFile("k"), "k", false}},
      {"manifest not in UTF-8",
       [&] { writeManifest("{\"a\":\"caf\xE9\"}"); },
       {StoreProblemKind::kNotUTF8, manifestFile(), std::nullopt, false}},
      {"value file not in UTF-8",
       [&] {
         writeManifest(R"({"k":null})");
         // The literal is split because "a" is a hexadecimal digit and would otherwise extend the
         // `\xFE` escape. The explicit length of 4 keeps the zero byte, at which a plain C string
         // would end after three.
         writeFile(valueFile("k"), std::string("\xFF\xFE"
                                               "a\0",
                                               4));
       },
       {StoreProblemKind::kNotUTF8, valueFile("k"), "k", false}},
      {"manifest that does not parse, beside a value file",
       [&] {
         writeManifest(R"({"k":)");
         // The value file must not show up as a second problem: with a manifest that does not
         // parse, nothing tells whether an entry names it.
         writeFile(valueFile("k"), kLong);
       },
       {StoreProblemKind::kUnparsableManifest, manifestFile(), std::nullopt, false}},
      {"manifest that is not an object",
       [&] { writeManifest(R"(["k"])"); },
       {StoreProblemKind::kUnparsableManifest, manifestFile(), std::nullopt, false}},
      {"entry that is a number",
       [&] { writeManifest(R"({"a":"1","n":5})"); },
       {StoreProblemKind::kOtherKindEntry, manifestFile(), "n", false}},
      {"entry that is a map, written with white space",
       [&] { writeManifest("{ \"a\" : \"1\",\n \"m\" : {\"x\":null} }"); },
       {StoreProblemKind::kOtherKindEntry, manifestFile(), "m", false}},
      {"entry whose last member is a list, beside its old value file",
       [&] {
         // For a repeated member the last one counts, so "k" is a list and not null. Its value
         // file still counts as named by the entry, which is why exactly one problem is expected.
         writeManifest(R"({"k":null,"k":[1]})");
         writeFile(valueFile("k"), kLong);
       },
       {StoreProblemKind::kOtherKindEntry, manifestFile(), "k", false}},
      {"first legacy folder",
       [&] { writeFile(documents / "StrivoraLocalStore_V1" / "manifest.json", "{}"); },
       {StoreProblemKind::kLeftoverFolder, documents / "StrivoraLocalStore_V1", std::nullopt,
        false}},
      {"second legacy folder",
       [&] { writeFile(documents / "StrivoraLocalStore" / "manifest.json", "{}"); },
       {StoreProblemKind::kLeftoverFolder, documents / "StrivoraLocalStore", std::nullopt, false}},
      {"unfinished copy into the transit folder",
       [&] { fs::create_directories(migrationTemporaryFolder(documents / "StrivoraStore_V1")); },
       {StoreProblemKind::kLeftoverFolder, migrationTemporaryFolder(documents / "StrivoraStore_V1"),
        std::nullopt, true}},
      {"unfinished copy into the store folder",
       [&] { fs::create_directories(migrationTemporaryFolder(storeFolder())); },
       {StoreProblemKind::kLeftoverFolder, migrationTemporaryFolder(storeFolder()), std::nullopt,
        true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects exactly one problem, so nothing of the previous case may remain, neither
    // its files nor a read failure it armed.
    fs::remove_all(container_);
    fs::create_directories(documents);
    files_.clearFailures();
    restartProcess();
    c.breakIt();
    // Called directly instead of through `check()`, which would restart the process between
    // `breakIt` and the check.
    expectOnly(checkStore(process()), c.expected);
  }
}

// Colons inside texts that look like the end of a member's name, and names
// ending in backslashes: none of it is an entry of another kind.
TEST_F(StoreCheckTest, TextsThatLookLikeOtherKindsAreTexts) {
  // The raw strings keep the JSON escapes as written. In the second manifest the first name is
  // `a\`: its two backslashes are one escaped backslash, so the quote after them does end the
  // name. Its value is the text `\":5`, where the quote is escaped and the colon belongs to the
  // text. A scan that only looks at the character before a quote would get this wrong.
  const char* manifests[] = {
      R"({"a":"{\"x\":1,\"y\":[true]}","b":"12:30","c":"a : 1"})",
      R"({"a\\":"\\\":5","b":"x"})",
      R"({"a":": 7","b":"\" :false"})",
  };
  for (const char* manifest : manifests) {
    SCOPED_TRACE(manifest);
    writeManifest(manifest);
    const StoreCheckReport report = check();
    EXPECT_TRUE(report.clean()) << listed(report.problems);
  }
}

TEST_F(StoreCheckTest, ReportsEveryEntryOfAnotherKindWithWhatItIs) {
  // Four of the six members are of another kind. "t" is text and "z" is null with its value file
  // present, so neither may be reported.
  writeManifest(R"({"n":-1.5,"t":"x","b":true,"l":[],"m":{},"z":null})");
  writeFile(valueFile("z"), kLong);
  const StoreCheckReport report = check();
  std::vector<std::string> found;
  for (const StoreProblem& problem : report.problems) {
    EXPECT_EQ(problem.kind, StoreProblemKind::kOtherKindEntry);
    // Keeps the detail up to its first comma, or all of it when there is none, so the test pins
    // what the value is but not the explanation that follows.
    found.push_back(*problem.key + ": " + problem.detail.substr(0, problem.detail.find(',')));
  }
  // The order is that of the members in the manifest, not sorted by key.
  EXPECT_EQ(found,
            (std::vector<std::string>{"n: its value is a number", "b: its value is a boolean",
                                      "l: its value is a list", "m: its value is an object"}));
}

// The transit folder that a take-over keeps is a note: the check is clean.
TEST_F(StoreCheckTest, TheTransitFolderOfATakeOverIsANote) {
  const fs::path legacy = documents() / "StrivoraLocalStore";
  writeFile(legacy / "manifest.json", R"({"old":"1"})");
  restartProcess();
  // The first call starts a store, which runs the migration; reading "old" shows that the data of
  // the legacy folder arrived in the store.
  ASSERT_EQ(call("read", R"([["old"]])"), R"([null,[["old","1"]]])");
  EXPECT_FALSE(fs::exists(legacy));
  const StoreCheckReport report = check();
  EXPECT_TRUE(report.clean()) << listed(report.problems);
  ASSERT_EQ(report.notes.size(), 1u);
  EXPECT_EQ(report.notes[0].kind, StoreProblemKind::kTransitFolder);
  EXPECT_EQ(report.notes[0].path, documents() / "StrivoraStore_V1");
  EXPECT_FALSE(report.notes[0].repairable);
  // `repairStore` walks only `problems`, so a report holding nothing but notes gives two empty
  // lists and leaves the transit folder in place.
  const StoreRepairReport repair = repairStore(process(), report);
  EXPECT_TRUE(repair.removed.empty() && repair.failed.empty());
  EXPECT_TRUE(fs::exists(documents() / "StrivoraStore_V1" / "manifest.json"));
}

// The table above only asks for some detail text; this pins the whole message for the encoding
// case.
TEST_F(StoreCheckTest, NotUTF8ReportsTheStoresOwnMessage) {
  writeManifest("{\"a\":\"caf\xE9\"}");
  const StoreCheckReport report = check();
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].detail, "Incorrect encoding of storage file: 5");
}

class StoreRepairTest : public StoreCheckTest {
 protected:
  // A store with good data and every kind of problem, two of each that a
  // repair removes.
  void breakEverything() {
    // The store writes first, so the manifest is a genuine one. Deleting the two value files below
    // then leaves null entries without files, and the other items are put beside them by hand.
    ASSERT_EQ(call("write", R"([[["short","1"],["long",")" + kLong +
                                R"("],)"
                                R"(["gone",")" +
                                kLong + R"("],["gone too",")" + kLong + R"("]]])"),
              "[null]");
    fs::remove(valueFile("gone"));
    fs::remove(valueFile("gone too"));
    writeFile(valueFile("orphan"), kLong);
    writeFile(valueFile("short"), kLong);  // a long value of "short" whose retirement was cut off
    writeFile(storeFolder() / ".manifest.json.tmp-77-0", "{");
    writeFile(storeFolder() / "notes.txt", "hello");
    fs::create_directories(migrationTemporaryFolder(storeFolder()));
    fs::create_directories(migrationTemporaryFolder(documents() / "StrivoraStore_V1"));
  }

  // Sorted so that expectations do not depend on the order of the report. Duplicates are kept, so
  // the number of problems of each kind is compared too.
  static std::vector<std::string> kinds(const std::vector<StoreProblem>& problems) {
    std::vector<std::string> names;
    for (const StoreProblem& problem : problems) names.emplace_back(problemKindName(problem.kind));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(StoreRepairTest, CheckChangesNothingOnDisk) {
  breakEverything();
  writeFile(documents() / "StrivoraLocalStore" / "manifest.json", "{}");
  restartProcess();
  const auto before = snapshot();
  // Cleared after the setup, so the log covers `checkStore` alone.
  files_.clearRecord();
  const StoreCheckReport report = checkStore(process());
  // Nine are two missing value files, two unnamed ones, one temporary file, one stray item, two
  // unfinished copies and the legacy folder added above.
  EXPECT_EQ(report.problems.size(), 9u) << listed(report.problems);
  EXPECT_TRUE(files_.log().empty()) << "the check called a file operation that changes things";
  EXPECT_EQ(snapshot(), before);
}

TEST_F(StoreRepairTest, RemovesTheGarbageAndKeepsTheData) {
  breakEverything();
  const StoreCheckReport report = check();
  const StoreRepairReport repair = repairStore(process(), report);
  EXPECT_TRUE(repair.failed.empty());
  EXPECT_EQ(kinds(repair.removed),
            (std::vector<std::string>{"leftoverFolder", "leftoverFolder", "missingValueFile",
                                      "missingValueFile", "temporaryFile", "unnamedValueFile",
                                      "unnamedValueFile"}));
  // A second check on a new process shows that the repair left no new problem behind. The stray
  // file stays because it is not repairable.
  EXPECT_EQ(kinds(check().problems), std::vector<std::string>{"strayItem"});
  EXPECT_FALSE(fs::exists(valueFile("orphan")));
  EXPECT_FALSE(fs::exists(valueFile("short")));
  EXPECT_EQ(parseManifest(readFile(manifestFile())).value().count("gone"), 0u);

  // "short" still has its inline value although the value file of its key was deleted, and "gone"
  // now reads as null like a key that was never written.
  EXPECT_EQ(call("read", R"([["short","long","gone"]])"),
            R"([null,[["short","1"],["long",")" + kLong + R"("],["gone",null]]])");
  EXPECT_EQ(call("listKeys").find("gone"), std::string::npos);
}

// Missing, truncated, not UTF-8, not an object, unreadable, or holding an
// entry of another kind: the manifest cannot tell whose the value files are,
// or must not be written again, so the repair keeps every file and the
// manifest as they are.
TEST_F(StoreRepairTest, KeepsValueFilesAndTheManifestWhenTheManifestIsDamaged) {
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"missing", [] {}},
      {"truncated", [&] { writeManifest(R"({"a":"1","k":null)"); }},
      {"not UTF-8", [&] { writeManifest("{\"a\":\"caf\xE9\",\"k\":null}"); }},
      {"not an object", [&] { writeManifest(R"(["k"])"); }},
      {"unreadable", [&] { fs::create_directories(manifestFile()); }},
      {"an entry of another kind", [&] { writeManifest(R"({"a":5,"k":null,"gone":null})"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(storeFolder());
    c.damage();
    // Written after the damage, so every case has a value file that a careless repair could
    // delete. In the last case "gone" has no file and is repairable on its own, but the entry "a"
    // of another kind makes the repair report it as failed instead of rewriting the manifest.
    writeFile(valueFile("k"), kLong);
    const StoreCheckReport report = check();
    // Taken after the check and right before the repair. With no entry left to remove, the repair
    // creates no store, so no migration runs that could change the container.
    const auto before = snapshot();
    const StoreRepairReport repair = repairStore(process(), report);
    EXPECT_TRUE(repair.removed.empty()) << listed(repair.removed);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(StoreRepairTest, LeavesAnEntryWhoseFileAppearedSinceTheCheck) {
  writeManifest(R"({"k":null})");
  const StoreCheckReport report = check();
  // The report still calls the entry repairable. `repairStore` looks at the path again, finds an
  // item and passes over the entry, so it lands in neither list and the new value stays readable.
  writeFile(valueFile("k"), kLong);
  const StoreRepairReport repair = repairStore(process(), report);
  EXPECT_TRUE(repair.removed.empty());
  EXPECT_TRUE(repair.failed.empty());
  EXPECT_EQ(call("read", R"([["k"]])"), R"([null,[["k",")" + kLong + R"("]]])");
}

TEST_F(StoreRepairTest, ReportsWhatItCouldNotRemove) {
  writeManifest(R"({"gone":null})");
  writeFile(valueFile("orphan"), kLong);
  const StoreCheckReport report = check();
  // The two failures hit the two ways of removing: the orphan goes through the file manager's
  // `removeItem`, while the null entry goes through the store, which has to create a file to write
  // the manifest.
  files_.failOn(FileOperation::kRemoveItem, platform::ioError(valueFile("orphan")));
  files_.failOn(FileOperation::kCreateFile, platform::outOfSpaceError(storeFolder()));
  const StoreRepairReport repair = repairStore(process(), report);
  EXPECT_TRUE(repair.removed.empty());
  ASSERT_EQ(repair.failed.size(), 2u);
  // The orphan comes first because entries are collected during the loop and removed together
  // after it.
  EXPECT_EQ(repair.failed[0].problem.kind, StoreProblemKind::kUnnamedValueFile);
  EXPECT_EQ(repair.failed[1].problem.kind, StoreProblemKind::kMissingValueFile);
  // `rfind` with position 0 tests for a prefix, leaving the rest of the message open.
  EXPECT_EQ(repair.failed[1].reason.rfind("Failed to write manifest file.", 0), 0u)
      << repair.failed[1].reason;
  EXPECT_TRUE(fs::exists(valueFile("orphan")));
  EXPECT_EQ(readFile(manifestFile()), R"({"gone":null})");
}

TEST_F(StoreRepairTest, AnEmptyKeyCannotBeRemovedAndSaysWhy) {
  // Both entries go to the store in one remove call. The error for the empty key carries its item
  // index, so `reasonFor` matches it to that entry alone, and "b" is still removed.
  writeManifest(R"({"":null,"b":null})");
  const StoreCheckReport report = check();
  const StoreRepairReport repair = repairStore(process(), report);
  ASSERT_EQ(repair.failed.size(), 1u);
  // Compares equal only if the optional holds an empty text; a problem without a key would fail
  // here.
  EXPECT_EQ(repair.failed[0].problem.key, "");
  EXPECT_EQ(repair.failed[0].reason, "Invalid key - must be at least one character.  Key: ");
  ASSERT_EQ(repair.removed.size(), 1u);
  EXPECT_EQ(repair.removed[0].key, "b");
}

}  // namespace
}  // namespace strivora::datastore
