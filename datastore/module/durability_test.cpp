// What the store keeps through power losses and passing file errors, one case
// at a time: the sweeps find such faults, these tests pin each one down.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/sweep_rig.h"

namespace strivora::datastore {
namespace {

using platform::FileOperation;
using testing::longValue;
using testing::StoreState;
using testing::SweepRig;

namespace fs = std::filesystem;

std::string json(const platform::Value& answer) { return platform::toJson(answer); }

TEST(DurabilityTest, NewStoreFolderAndClearSurviveAPowerLoss) {
  struct Case {
    const char* name;
    StoreState before;
    std::vector<testing::Request> requests;
    StoreState after;
  };
  const Case cases[] = {
      {"first write into a new container", {}, {{"write", R"([[["a","1"]]])"}}, {{"a", "1"}}},
      {"clear", testing::initialState(), {{"clear", "[]"}}, {}},
      {"write after clear",
       testing::initialState(),
       {{"clear", "[]"}, {"write", R"([[["a","1"]]])"}},
       {{"a", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SweepRig rig;
    rig.preload(rig.storeFolder(), c.before);
    for (const testing::Request& request : c.requests) {
      ASSERT_TRUE(testing::succeeded(rig.call(request.method, request.arguments)));
    }
    rig.disk().restart(platform::Crash::kPowerLoss);
    rig.restartProcess();
    EXPECT_EQ(rig.readAll().values, c.after);
  }
}

// A folder above the store that an earlier process made and died before
// syncing the folder holding it (the container, as the host finds it) lasts
// through a power loss only once that holder is synced: a process told so
// syncs it once, before its first change is answered, and a launch that
// only reads syncs nothing.
TEST(DurabilityTest, AFolderAnEarlierProcessLeftUnsyncedIsSyncedBeforeTheFirstChange) {
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "told" : "not told");
    SweepRig rig;
    const fs::path holder = rig.container();
    ASSERT_TRUE(rig.disk().createFolder(holder / "Library"));  // and no sync of `holder`
    if (told) rig.syncBeforeFirstChange(holder);
    const auto holderSyncs = [&] {
      const std::vector<platform::FileCall> calls = rig.faults().log();
      return std::count_if(calls.begin(), calls.end(), [&](const platform::FileCall& call) {
        return call.operation == FileOperation::kSyncFolder && call.path == holder;
      });
    };
    ASSERT_TRUE(testing::succeeded(rig.call("read", R"([["a"]])")));
    EXPECT_EQ(holderSyncs(), 0);
    ASSERT_TRUE(testing::succeeded(rig.call("write", R"([[["a","1"]]])")));
    EXPECT_EQ(holderSyncs(), told ? 1 : 0);
    ASSERT_TRUE(testing::succeeded(rig.call("write", R"([[["b","2"]]])")));
    EXPECT_EQ(holderSyncs(), told ? 1 : 0);
    rig.disk().restart(platform::Crash::kPowerLoss);
    rig.restartProcess();
    EXPECT_EQ(rig.readAll().values, told ? StoreState({{"a", "1"}, {"b", "2"}}) : StoreState())
        << "a power loss takes the folder, and the store in it, unless its holder was synced";
  }
}

class UnreadableValueFileTest : public ::testing::Test {
 protected:
  UnreadableValueFileTest() {
    rig_.preload(rig_.storeFolder(), testing::initialState());
    readWithError();
  }
  // Sets the store up, then reads b while reading its value file fails.
  void readWithError() {
    rig_.call("listKeys", "[]");
    rig_.faults().failOn(FileOperation::kReadFile, platform::ioError(valueFile()));
    const platform::Array answer = rig_.call("read", R"([["b"]])").arguments;
    EXPECT_TRUE(answer[0].isArray()) << json(answer);
    EXPECT_EQ(json(answer[1]), R"([["b",null]])");
  }
  fs::path valueFile() { return rig_.storeFolder() / valueFileName("b"); }

  SweepRig rig_;
};

// A value file that could not be read once (a locked device, say) is not
// taken for gone: the key stays listed, reads again once its file can be
// read, and a later write keeps it on disk.
TEST_F(UnreadableValueFileTest, LiveStoreKeepsTheKeyAndReadsItAgain) {
  EXPECT_EQ(json(rig_.call("write", R"([[["e","1"]]])").arguments), "[null]");
  EXPECT_NE(json(rig_.call("listKeys", "[]").arguments).find("\"b\""), std::string::npos);
  const std::string b = testing::initialState()["b"];
  EXPECT_EQ(json(rig_.call("read", R"([["b"]])").arguments),
            platform::toJson(platform::list(nullptr, platform::list(platform::list("b", b)))));
  rig_.restartProcess();
  EXPECT_EQ(rig_.readAll({"b", "e"}).values, (StoreState{{"b", b}, {"e", "1"}}));
}

TEST_F(UnreadableValueFileTest, RemovingOrOverwritingTheKeyTakesItOffDisk) {
  struct Case {
    const char* request;
    const char* arguments;
    StoreState after;
  };
  const Case cases[] = {
      {"remove", R"([["b"]])", {}},
      {"write", R"([[["b","short"]]])", {{"b", "short"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(json(rig_.call(c.request, c.arguments).arguments), "[null]");
    EXPECT_FALSE(fs::exists(valueFile()));
    rig_.restartProcess();
    EXPECT_EQ(rig_.readAll({"b"}).values, c.after);
    // The next case starts again from an unreadable b.
    rig_.preload(rig_.storeFolder(), testing::initialState());
    rig_.restartProcess();
    readWithError();
  }
}

TEST(DurabilityTest, FailedValueWriteLeavesLiveReadsAsTheFileHasIt) {
  SweepRig rig;
  rig.preload(rig.storeFolder(), testing::initialState());
  rig.readAll();  // the old long value of d is now in the value cache
  // The rename is done when the folder sync fails: the file has the new text.
  rig.faults().failOn(FileOperation::kSyncFolder, platform::ioError(rig.storeFolder()));
  const platform::Array answer =
      rig.call("write", platform::toJson(
                            platform::list(platform::list(platform::list("d", longValue("d2"))))))
          .arguments;
  ASSERT_TRUE(answer[0].isArray()) << json(answer);
  EXPECT_TRUE(answer[0].asArray()[0].asObject().find("message")->asString().starts_with(
      messages::kWriteValueFailed));
  EXPECT_EQ(rig.readAll({"d"}).values, (StoreState{{"d", longValue("d2")}}));
  rig.restartProcess();
  EXPECT_EQ(rig.readAll({"d"}).values, (StoreState{{"d", longValue("d2")}}));
}

}  // namespace
}  // namespace strivora::datastore
