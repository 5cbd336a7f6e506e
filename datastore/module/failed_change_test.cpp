// What the answers say is what the store holds, when a manifest write fails:
// a change that answers an error has no effect, and one that answers done
// lasts. Each sequence of requests below runs one request at a time and as
// one group, with each of its manifest writes failing in turn (once, and from
// then on). After every answer a Read, and at the end a new process, must
// find exactly what the requests that answered done make, applied alone and
// in order, as if the others had not been sent; and the store folder holds
// the value files of that state and no others.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "datastore/engine/value_file_name.h"
#include "tests/support/sweep_rig.h"

namespace strivora::datastore {
namespace {

using platform::FileOperation;
using testing::Answer;
using testing::longObject;
using testing::longValue;
using testing::Request;
using testing::StoreState;
using testing::SweepRig;
using testing::Workload;

std::string entries(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  platform::Array list;
  for (const auto& [key, value] : pairs) list.push_back(platform::list(key, value));
  return platform::toJson(platform::list(std::move(list)));
}

Request write(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  return {"write", entries(pairs)};
}
Request merge(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  return {"merge", entries(pairs)};
}

struct Sequence {
  const char* name;
  std::vector<Request> requests;
};

// The store starts as testing::initialState(): "a" an object and "c" a text
// inline, "b" an object and "d" a text in value files.
std::vector<Sequence> sequences() {
  return {
      {"short and long values",
       {write({{"e", "E1"}}), write({{"c", longValue("c2")}}), write({{"d", "short d"}}),
        write({{"e", longValue("e2")}})}},
      {"long over long",
       {write({{"d", longValue("d2")}}), write({{"e", longValue("e1")}}),
        write({{"e", longValue("e2")}}), write({{"d", longValue("d3")}, {"c", "C2"}}),
        write({{"b", longValue("b2")}})}},
      {"removes",
       {{"remove", R"([["b"]])"},
        {"remove", R"([["c","d"]])"},
        write({{"b", longValue("b2")}}),
        {"remove", R"([["a","nothing"]])"}}},
      {"merges",
       {merge({{"a", R"({"m":1})"}}), merge({{"b", R"({"m":2})"}}), merge({{"e", R"({"x":1})"}}),
        merge({{"e", R"({"y":2})"}}), merge({{"a", longObject("a2")}})}},
      {"a key written twice",
       {write({{"e", "1"}}), write({{"e", longValue("e2")}}), write({{"e", "2"}}),
        write({{"d", longValue("d2")}}), write({{"d", "short d"}}),
        write({{"d", longValue("d3")}})}},
  };
}

bool answeredDone(const Answer& answer) { return testing::succeeded(answer); }

// The state the requests that answered done make, alone and in order.
StoreState expectedState(const std::vector<Request>& requests, const std::vector<bool>& done) {
  Workload workload;
  workload.inStore = testing::initialState();
  workload.requests = requests;
  return testing::stateOfDone(workload, done);
}

// The value files in the store folder, and those `state` needs.
std::set<std::string> valueFilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.path().filename() != kManifestFileName) names.insert(item.path().filename());
  }
  return names;
}
std::set<std::string> valueFilesOf(const StoreState& state) {
  std::set<std::string> names;
  for (const auto& [key, value] : state) {
    if (value.size() > kInlineThreshold) names.insert(valueFileName(key));
  }
  return names;
}

class FailedChangeTest : public ::testing::Test {
 protected:
  // The places of the manifest's renames among all renames of a run.
  static std::vector<int> manifestRenames(const std::vector<Request>& requests, bool grouped) {
    SweepRig rig;
    rig.preload(rig.storeFolder(), testing::initialState());
    rig.readAll();
    rig.faults().clearRecord();
    run(rig, requests, grouped, nullptr);
    std::vector<int> places;
    int renames = 0;
    for (const platform::FileCall& call : rig.faults().log()) {
      if (call.operation != FileOperation::kRename) continue;
      if (call.to == rig.storeFolder() / kManifestFileName) places.push_back(renames);
      ++renames;
    }
    return places;
  }

  // Runs the requests, one at a time (checking the live store after each
  // answer against what the answers so far say) or as one group.
  static std::vector<bool> run(SweepRig& rig, const std::vector<Request>& requests, bool grouped,
                               const std::string* where) {
    std::vector<bool> done;
    if (grouped) {
      for (const Answer& answer : rig.callAsOneBurst(requests)) {
        EXPECT_EQ(answer.calls, 1);
        done.push_back(answeredDone(answer));
      }
      return done;
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const Answer answer = rig.call(requests[i].method, requests[i].arguments);
      done.push_back(answeredDone(answer));
      if (!where) continue;
      std::vector<Request> sent(requests.begin(), requests.begin() + i + 1);
      EXPECT_EQ(rig.readAll().values, expectedState(sent, done))
          << *where << ", after request " << i << " answered "
          << platform::toJson(answer.arguments).substr(0, 120);
    }
    return done;
  }
};

TEST_F(FailedChangeTest, EachManifestWriteFailingLeavesExactlyWhatTheAnswersSay) {
  int points = 0;
  for (const Sequence& sequence : sequences()) {
    for (const bool grouped : {false, true}) {
      for (const int place : manifestRenames(sequence.requests, grouped)) {
        for (const bool persistent : {false, true}) {
          const std::string where = std::string(sequence.name) + (grouped ? ", grouped" : "") +
                                    ", manifest rename #" + std::to_string(place) +
                                    (persistent ? " and later" : " once");
          SweepRig rig;
          rig.preload(rig.storeFolder(), testing::initialState());
          rig.readAll();
          rig.faults().failOn(FileOperation::kRename, platform::outOfSpaceError(rig.storeFolder()),
                              place, persistent);
          const std::vector<bool> done = run(rig, sequence.requests, grouped, &where);
          rig.faults().clearFailures();
          ++points;
          EXPECT_NE(std::count(done.begin(), done.end(), false), 0) << where << ": nothing failed";
          const StoreState expected = expectedState(sequence.requests, done);
          EXPECT_EQ(rig.readAll().values, expected) << where << ": the live store";
          if (!persistent) {
            // With the disk at fault for good, putting the manifest back
            // fails too: the group's new files then stay, named by nothing.
            EXPECT_EQ(valueFilesIn(rig.storeFolder()), valueFilesOf(expected)) << where;
          }
          rig.restartProcess();
          EXPECT_EQ(rig.readAll().values, expected) << where << ": a new process";
          rig.expectWorking(where);
        }
      }
    }
  }
  EXPECT_GT(points, 40);
}

// A change answered as failed stays undone however the store goes on: the
// next change writes a manifest without it, and a long value written over
// a long one whose entry never reached the disk waits for a manifest write
// that names it.
TEST_F(FailedChangeTest, AFailedChangeDoesNotReturnWithTheNextOne) {
  SweepRig rig;
  rig.preload(rig.storeFolder(), testing::initialState());
  rig.readAll();
  rig.faults().failOn(FileOperation::kRename, platform::outOfSpaceError(rig.storeFolder()), 1);
  // The value file's rename, then the manifest's, which fails.
  const Answer failed = rig.call("write", entries({{"l1", longValue("A")}, {"ghost", "X"}}));
  EXPECT_NE(platform::toJson(failed.arguments).find("Failed to write manifest file."),
            std::string::npos);
  const Answer removed = rig.call("remove", R"([["c"]])");  // succeeds: the fault was once
  EXPECT_TRUE(answeredDone(removed));
  EXPECT_TRUE(answeredDone(rig.call("write", entries({{"l1", longValue("B")}}))));
  StoreState expected = testing::initialState();
  expected.erase("c");
  expected["l1"] = longValue("B");
  EXPECT_EQ(rig.readAll({"a", "b", "c", "d", "ghost", "l1"}).values, expected);
  rig.restartProcess();
  EXPECT_EQ(rig.readAll({"a", "b", "c", "d", "ghost", "l1"}).values, expected);
}

// When putting the old manifest back fails as well, the manifest on disk
// may be either: a long value over a long one then waits for a manifest
// write, and its file is written only after it.
TEST_F(FailedChangeTest, WhileTheManifestOnDiskIsInDoubtALongValueOverALongOneWritesIt) {
  SweepRig rig;
  rig.preload(rig.storeFolder(), testing::initialState());
  rig.readAll();
  rig.faults().failOn(FileOperation::kRename, platform::outOfSpaceError(rig.storeFolder()), 0,
                      /*persistent=*/true);
  EXPECT_FALSE(answeredDone(rig.call("write", entries({{"c", "C2"}}))));
  rig.faults().clearFailures();
  rig.faults().clearRecord();
  EXPECT_TRUE(answeredDone(rig.call("write", entries({{"d", longValue("d2")}}))));
  std::vector<std::string> renamed;
  for (const platform::FileCall& call : rig.faults().log()) {
    if (call.operation == FileOperation::kRename) renamed.push_back(call.to.filename());
  }
  EXPECT_EQ(renamed,
            (std::vector<std::string>{std::string(kManifestFileName), valueFileName("d")}));
  StoreState expected = testing::initialState();
  expected["d"] = longValue("d2");
  rig.restartProcess();
  EXPECT_EQ(rig.readAll().values, expected);
}

}  // namespace
}  // namespace strivora::datastore
