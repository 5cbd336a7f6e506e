// Fault sweeps: each operation of the store runs with one file call failing,
// at every call of every kind in turn, once and for good. However the call
// fails, every request is answered exactly once with the store's error
// objects, every key holds its value from before the request or from after
// it, and once the fault is gone the store works and a new process reads the
// same as the live store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "tests/support/sweep_rig.h"

namespace strivora::datastore {
namespace {

using platform::FileAccess;
using platform::FileOperation;
using platform::Object;
using platform::PlatformError;
using platform::Value;
using testing::Answer;
using testing::kSweepKeys;
using testing::longValue;
using testing::StoreState;
using testing::SweepRig;
using testing::valueIn;
using testing::Workload;

struct OperationName {
  FileOperation operation;
  const char* name;
  FileAccess access;
};

constexpr OperationName kOperations[] = {
    {FileOperation::kItemKind, "itemKind", FileAccess::kRead},
    {FileOperation::kCreateFolder, "createFolder", FileAccess::kWrite},
    {FileOperation::kCopyFolder, "copyFolder", FileAccess::kWrite},
    {FileOperation::kRemoveItem, "removeItem", FileAccess::kWrite},
    {FileOperation::kRename, "rename", FileAccess::kWrite},
    {FileOperation::kSyncFolder, "syncFolder", FileAccess::kWrite},
    {FileOperation::kModificationDate, "modificationDate", FileAccess::kRead},
    {FileOperation::kSetExcludedFromBackup, "setExcludedFromBackup", FileAccess::kWrite},
    {FileOperation::kIsExcludedFromBackup, "isExcludedFromBackup", FileAccess::kRead},
    {FileOperation::kReadFile, "readFile", FileAccess::kRead},
    {FileOperation::kCreateFile, "createFile", FileAccess::kWrite},
    {FileOperation::kAppend, "append", FileAccess::kWrite},
    {FileOperation::kSyncFile, "sync", FileAccess::kWrite},
    {FileOperation::kCloseFile, "close", FileAccess::kWrite},
    {FileOperation::kListFolder, "listFolder", FileAccess::kRead},
};

// The errors a disk gives, taken in turn.
PlatformError faultFor(const OperationName& operation, int n, const platform::Path& where) {
  switch (n % 3) {
    case 0:
      return platform::ioError(where, operation.access);
    case 1:
      return platform::outOfSpaceError(where);
    default:
      return platform::noPermissionError(where, operation.access);
  }
}

// A request of `method` on a store that holds the initial state.
Workload onStore(std::string name, std::string method, std::string arguments,
                 bool setUpFirst = true) {
  Workload workload;
  workload.name = std::move(name);
  workload.inStore = testing::initialState();
  workload.setUpFirst = setUpFirst;
  workload.requests = {{std::move(method), std::move(arguments)}};
  return workload;
}

std::vector<Workload> faultWorkloads() {
  using platform::list;
  Workload migration;
  migration.name = "migration";
  migration.inLegacy = testing::initialState();
  return {
      onStore("write short", "write", R"([[["a","A2"],["e","E1"],["d","D short"]]])"),
      onStore("write long", "write",
              platform::toJson(list(list(list("c", longValue("c2")), list("d", longValue("d2")),
                                         list("e", longValue("e1")))))),
      onStore("merge", "merge", R"([[["a","{\"m\":1}"],["b","{\"m\":2}"],["e","{\"m\":3}"]]])"),
      onStore("remove", "remove", R"([["b","c","e"]])"),
      onStore("clear", "clear", "[]"),
      onStore("read", "read", R"([["a","b","d","e"]])"),
      onStore("setup step", "write", R"([[["e","E1"]]])", /*setUpFirst=*/false),
      migration,
  };
}

bool isStoreError(const Value& error) {
  if (!error.isObject()) return false;
  const Value* message = error.asObject().find("message");
  const Value* key = error.asObject().find("key");
  if (!message || !message->isString() || (key && !key->isString())) return false;
  const std::string_view messages[] = {
      messages::kCreateFolderFailed,  messages::kReadFailed,       messages::kIncorrectEncoding,
      messages::kWriteManifestFailed, messages::kWriteValueFailed, messages::kDeleteFolderFailed};
  for (std::string_view text : messages) {
    if (message->asString().starts_with(text)) return true;
  }
  return false;
}

// Checks the shape of an answer and collects its error objects.
std::vector<Object> errorsOf(const std::string& method, const Answer& answer,
                             const std::string& where) {
  std::vector<Object> errors;
  EXPECT_EQ(answer.calls, 1) << where << ": " << method << " must answer exactly once";
  const std::size_t arity = method == "read" || method == "listKeys" ? 2 : 1;
  if (answer.arguments.size() != arity) {
    ADD_FAILURE() << where << ": " << method << " answered " << platform::toJson(answer.arguments);
    return errors;
  }
  const Value& slot = answer.arguments[0];
  if (slot.isNull()) return errors;
  const bool bare = method == "clear" || method == "listKeys";
  const platform::Array list = bare             ? platform::list(slot)
                               : slot.isArray() ? slot.asArray()
                                                : platform::Array{};
  EXPECT_FALSE(list.empty()) << where << ": " << method << " answered "
                             << platform::toJson(answer.arguments);
  for (const Value& error : list) {
    EXPECT_TRUE(isStoreError(error)) << where << ": " << platform::toJson(error);
    if (error.isObject()) errors.push_back(error.asObject());
  }
  return errors;
}

// Keys whose value file a request failed to read. The live store forgets
// them until it is loaded again, as reading a key that fails does.
std::set<std::string> unreadableKeys(const std::vector<Object>& errors) {
  std::set<std::string> keys;
  for (const Object& error : errors) {
    const Value* key = error.find("key");
    if (key && error.find("message")->asString().starts_with(messages::kReadFailed)) {
      keys.insert(key->asString());
    }
  }
  return keys;
}

class FaultSweepTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::fprintf(stderr, "fault sweep: %d fault points tried\n", points_);
  }

  // Runs `workload` with the (n+1)-th call of `operation` failing; false once
  // the workload no longer makes that many calls. The set-up reads every key,
  // so the long values are in the value cache unless `coldCache`.
  bool runWithFault(const Workload& workload, const std::vector<StoreState>& states,
                    const OperationName& operation, int n, bool persistent, bool coldCache) {
    const std::string where = workload.name + (coldCache ? " (cold cache), " : ", ") +
                              operation.name + " #" + std::to_string(n) +
                              (persistent ? " and later" : " once");
    SweepRig rig;
    rig.preload(workload);
    if (workload.setUpFirst && !workload.requests.empty()) rig.readAll();
    if (!workload.requests.empty()) rig.store();
    if (coldCache) rig.lowMemory();
    rig.faults().clearRecord();
    rig.faults().failOn(operation.operation, faultFor(operation, n, rig.storeFolder()), n,
                        persistent);
    std::vector<Object> errors;
    if (workload.requests.empty()) rig.store();  // the migration
    for (const testing::Request& request : workload.requests) {
      for (Object& error :
           errorsOf(request.method, rig.call(request.method, request.arguments), where)) {
        errors.push_back(std::move(error));
      }
    }
    const bool injected = rig.faults().calls(operation.operation) > n;
    rig.faults().clearFailures();
    if (!injected) return false;
    ++points_;
    if (workload.requests.empty()) {
      expectMigrationCompletes(rig, states.back(), where);
    } else {
      expectBeforeOrAfter(rig, states.front(), states.back(), unreadableKeys(errors), where);
    }
    return true;
  }

  // A failed migration leaves enough behind for the next start to finish it.
  static void expectMigrationCompletes(SweepRig& rig, const StoreState& migrated,
                                       const std::string& where) {
    rig.restartProcess();
    EXPECT_EQ(rig.readAll().values, migrated) << where;
    rig.expectWorking(where);
    rig.expectManifestParses(where);
  }

  static void expectBeforeOrAfter(SweepRig& rig, const StoreState& before, const StoreState& after,
                                  const std::set<std::string>& unreadable,
                                  const std::string& where) {
    SweepRig::Read live = rig.readAll();
    EXPECT_TRUE(live.errors.isNull()) << where << ": " << platform::toJson(live.errors);
    for (const std::string& key : kSweepKeys) {
      const std::string value = valueIn(live.values, key);
      const bool forgotten = unreadable.contains(key) && value == "(none)";
      EXPECT_TRUE(value == valueIn(before, key) || value == valueIn(after, key) || forgotten)
          << where << ": the live store holds " << key << " = " << value.substr(0, 40);
    }
    rig.expectWorking(where);
    live = rig.readAll();
    rig.restartProcess();
    const SweepRig::Read fresh = rig.readAll();
    for (const std::string& key : kSweepKeys) {
      const std::string value = valueIn(fresh.values, key);
      EXPECT_TRUE(value == valueIn(before, key) || value == valueIn(after, key))
          << where << ": a new process reads " << key << " = " << value.substr(0, 40);
      if (!unreadable.contains(key)) {
        EXPECT_EQ(value, valueIn(live.values, key))
            << where << ": a new process reads " << key << " unlike the live store";
      }
    }
    rig.expectManifestParses(where);
  }

  static int points_;
};

int FaultSweepTest::points_ = 0;

TEST_F(FaultSweepTest, EveryFailingCallLeavesEachKeyBeforeOrAfterItsRequest) {
  for (const Workload& workload : faultWorkloads()) {
    const std::vector<StoreState> states = testing::referenceStates(workload);
    for (const bool coldCache : {false, true}) {
      for (const OperationName& operation : kOperations) {
        for (const bool persistent : {false, true}) {
          for (int n = 0; runWithFault(workload, states, operation, n, persistent, coldCache);
               ++n) {
          }
        }
      }
    }
  }
}

// A group of changes sent as one burst, with each file call failing in turn,
// once and for good: every request is answered once, each key holds a value
// it held at some point of the run, and a new process reads what the live
// store reads. When it is the manifest's rename that fails once, the store
// holds exactly what the requests that answered done make.
TEST_F(FaultSweepTest, AGroupFailingAtEveryCallLeavesWhatItsAnswersSay) {
  using platform::list;
  using platform::toJson;
  Workload workload;
  workload.name = "a group";
  workload.inStore = testing::initialState();
  workload.requests = {
      {"write", toJson(list(list(list("d", longValue("d2")))))},  // over a long one
      {"write", R"([[["e","E1"],["c","C2"]]])"},
      {"write", toJson(list(list(list("c", longValue("c2")))))},
      {"merge", R"([[["a","{\"m\":1}"]]])"},
      {"remove", R"([["b"]])"},
      {"write", R"([[["e","E2"]]])"},
  };
  const std::vector<StoreState> states = testing::referenceStates(workload);
  const auto held = [&](const std::string& key, const std::string& value) {
    return std::any_of(states.begin(), states.end(),
                       [&](const StoreState& state) { return valueIn(state, key) == value; });
  };
  int exact = 0;
  for (const OperationName& operation : kOperations) {
    for (const bool persistent : {false, true}) {
      for (int n = 0;; ++n) {
        const std::string where = std::string("a group, ") + operation.name + " #" +
                                  std::to_string(n) + (persistent ? " and later" : " once");
        SweepRig rig;
        rig.preload(workload);
        rig.readAll();
        rig.faults().clearRecord();
        rig.faults().failOn(operation.operation, faultFor(operation, n, rig.storeFolder()), n,
                            persistent);
        const std::vector<Answer> answers = rig.callAsOneBurst(workload.requests);
        const bool injected = rig.faults().calls(operation.operation) > n;
        const std::vector<platform::FileCall> calls = rig.faults().log();
        rig.faults().clearFailures();
        if (!injected) break;
        ++points_;
        std::vector<bool> done;
        std::vector<Object> errors;
        for (std::size_t i = 0; i < answers.size(); ++i) {
          done.push_back(testing::succeeded(answers[i]));
          for (Object& error : errorsOf(workload.requests[i].method, answers[i], where)) {
            errors.push_back(std::move(error));
          }
        }
        const bool manifestRenameOnce =
            !persistent && std::any_of(calls.begin(), calls.end(), [&](const auto& call) {
              return call.failed && call.operation == FileOperation::kRename &&
                     call.to.filename() == kManifestFileName;
            });
        const std::set<std::string> unreadable = unreadableKeys(errors);
        const StoreState live = rig.readAll().values;
        for (const std::string& key : kSweepKeys) {
          const std::string value = valueIn(live, key);
          EXPECT_TRUE(held(key, value) || (unreadable.contains(key) && value == "(none)"))
              << where << ": the live store holds " << key << " = " << value.substr(0, 40);
        }
        if (manifestRenameOnce) {
          ++exact;
          EXPECT_EQ(live, testing::stateOfDone(workload, done)) << where;
        }
        rig.restartProcess();
        const StoreState fresh = rig.readAll().values;
        for (const std::string& key : kSweepKeys) {
          if (unreadable.contains(key)) continue;
          EXPECT_EQ(valueIn(fresh, key), valueIn(live, key))
              << where << ": a new process reads " << key << " unlike the live store";
        }
        rig.expectWorking(where);
        rig.expectManifestParses(where);
      }
    }
  }
  EXPECT_GT(exact, 0) << "the manifest's rename never failed";
}

}  // namespace
}  // namespace strivora::datastore
