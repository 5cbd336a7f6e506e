// Group commit: change requests that wait on the store queue back to back
// share one manifest write, and each is answered exactly as it would have
// been alone. Each burst below is sent twice on fresh containers: one
// request at a time, then all queued at once behind a busy queue; the
// answers, the log and the files must be the same.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/framework/module_dispatch.h"
#include "tests/support/store_test_fixture.h"

namespace strivora::datastore {
namespace {

namespace fs = std::filesystem;
using platform::FileOperation;

struct Request {
  std::string method;
  std::string arguments;  // JSON
};

struct Outcome {
  std::vector<std::string> answers;
  std::vector<std::string> log;
  std::map<std::string, std::string> files;  // the store folder's files and their bytes
  int manifestWrites = 0;
};

class GroupCommitTest : public testing::StoreTest {
 protected:
  // `setUp`: whether the store is set up before the first request (else its
  // first request sets it up).
  Outcome oneByOne(const std::vector<Request>& requests, bool setUp = true) {
    begin(setUp);
    Outcome outcome;
    for (const Request& request : requests) {
      outcome.answers.push_back(call(request.method, request.arguments));
    }
    return finish(std::move(outcome));
  }

  // Holds the queue, queues every request as the bridge does, then lets the
  // queue go and waits until all are answered.
  Outcome allAtOnce(const std::vector<Request>& requests, bool setUp = true) {
    begin(setUp);
    Outcome outcome;
    outcome.answers.resize(requests.size());
    KeyValueStore& module = store();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    module.methodQueue().async([opened] { opened.wait(); });
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const platform::ParsedJson arguments = platform::parseJson(requests[i].arguments);
      const bool queued = platform::dispatchCall(
          module, requests[i].method, arguments.value(),
          [&outcome, i](platform::Array answer) {
            outcome.answers[i] = platform::toJson(platform::Value(std::move(answer)));
          },
          [&outcome, i](std::string why) { outcome.answers[i] = "failed: " + why; });
      EXPECT_TRUE(queued) << requests[i].method;
    }
    gate.set_value();
    module.methodQueue().sync([] {});
    return finish(std::move(outcome));
  }

 private:
  // A fresh process on an empty container, with a store that is set up when
  // `setUp`.
  void begin(bool setUp) {
    restartProcess();
    fs::remove_all(container_ / "Library");
    if (setUp) {
      EXPECT_EQ(call("listKeys"), "[null,[]]");
    }
    files_.clearRecord();
    log_.clear();
  }

  Outcome finish(Outcome outcome) {
    // A parser error carries the native call stack, which differs by caller.
    static const std::regex stack(R"("nativeStackIOS":\[("([^"\\]|\\.)*",?)*\])");
    for (std::string& answer : outcome.answers) answer = std::regex_replace(answer, stack, "");
    for (const platform::FileCall& call : files_.log()) {
      if (call.operation == FileOperation::kRename && call.to == manifestFile()) {
        ++outcome.manifestWrites;
      }
    }
    for (const auto& line : log_.lines()) outcome.log.push_back(line.text);
    if (fs::exists(storeFolder())) {
      for (const auto& item : fs::directory_iterator(storeFolder())) {
        outcome.files[item.path().filename().string()] = readFile(item.path());
      }
    }
    return outcome;
  }
};

std::string longText(char fill) { return std::string(1500, fill); }

TEST_F(GroupCommitTest, ABurstAnswersAndStoresWhatTheSameRequestsOneByOneDo) {
  const std::string a = longText('a');
  const std::string b = longText('b');
  struct Burst {
    std::string name;
    std::vector<Request> requests;
  };
  const std::vector<Burst> bursts = {
      {"short writes",
       {{"write", R"([[["k1","1"]]])"},
        {"write", R"([[["k2","2"]]])"},
        {"write", R"([[["k1","3"],["k3","4"]]])"}}},
      {"long and short values of one key",
       {{"write", "[[[\"x\",\"" + a + "\"]]]"},
        {"write", R"([[["x","short"]]])"},
        {"write", "[[[\"x\",\"" + b + "\"]]]"},
        {"remove", R"([["x"]])"},
        {"write", "[[[\"y\",\"" + a + "\"]]]"}}},
      {"bad keys and entries in the middle",
       {{"write", R"([[["x","1"]]])"},
        {"write", R"([[["","2"]]])"},
        {"write", R"([[[5,"3"],["z"]]])"},
        {"remove", R"([["", 7, "x"]])"},
        {"write", R"([[["y","4"]]])"}}},
      {"merges, one into a value that is not an object",
       {{"write", R"([[["m","[1]"],["o","{\"a\":1}"]]])"},
        {"merge", R"([[["m","{\"a\":1}"]]])"},
        {"merge", R"([[["o","{\"b\":{\"c\":2}}"]]])"},
        {"merge", R"([[["o","not json"]]])"},
        {"merge", "[[[\"n\",\"{\\\"long\\\":\\\"" + a + "\\\"}\"]]]"},
        {"merge", R"([[["n","{\"more\":1}"]]])"}}},
      {"reads and lists between changes",
       {{"write", R"([[["r","1"]]])"},
        {"read", R"([["r"]])"},
        {"write", R"([[["r","2"]]])"},
        {"merge", R"([[["r","{}"]]])"},
        {"listKeys", "[]"},
        {"remove", R"([["r"]])"},
        {"read", R"([["r"]])"}}},
      {"a clear in between",
       {{"write", R"([[["c","1"]]])"}, {"clear", "[]"}, {"write", R"([[["d","2"]]])"}}},
  };
  for (const Burst& burst : bursts) {
    SCOPED_TRACE(burst.name);
    const Outcome alone = oneByOne(burst.requests);
    const Outcome together = allAtOnce(burst.requests);
    EXPECT_EQ(together.answers, alone.answers);
    EXPECT_EQ(together.log, alone.log);
    EXPECT_EQ(together.files, alone.files);
    EXPECT_LE(together.manifestWrites, alone.manifestWrites);
  }
}

TEST_F(GroupCommitTest, ARunOfChangesIsWrittenOnceAndOnlyAfterItsLastRequest) {
  std::vector<Request> requests;
  for (int i = 0; i < 50; ++i) {
    requests.push_back({"write", R"([[["k)" + std::to_string(i) + R"(","v"]]])"});
  }
  EXPECT_EQ(oneByOne(requests).manifestWrites, 50);
  const Outcome together = allAtOnce(requests);
  EXPECT_EQ(together.manifestWrites, 1);
  for (const std::string& answer : together.answers) EXPECT_EQ(answer, "[null]");
}

// A group holds at most 1,000 requests and stops taking more once it holds
// 8 MiB of keys and values: a burst past either bound is split into several
// groups, one manifest write each, and every request is still answered in
// order with what it would have answered alone.
TEST_F(GroupCommitTest, TheBoundSplitsAHugeBurstIntoGroupsAnsweredInOrder) {
  const std::string big(3 << 20, 'b');  // 3 MiB, a value file each
  struct Case {
    const char* name;
    std::vector<Request> requests;
    int manifestWrites;
  };
  std::vector<Request> many;
  for (int i = 0; i < 2500; ++i) {
    // Every seventh request is refused, so an answer out of order shows.
    const std::string key = i % 7 == 3 ? "" : "k" + std::to_string(i);
    many.push_back({"write", R"([[[")" + key + R"(",")" + std::to_string(i) + R"("]]])"});
  }
  std::vector<Request> large;
  for (int i = 0; i < 5; ++i) {
    large.push_back({"write", "[[[\"big" + std::to_string(i) + "\",\"" + big + "\"]]]"});
  }
  const Case cases[] = {
      {"2,500 short writes: 1,000, 1,000 and 500", many, 3},
      {"five writes of 3 MiB: three, then two", large, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Outcome together = allAtOnce(test.requests);
    EXPECT_EQ(together.manifestWrites, test.manifestWrites);
    ASSERT_EQ(together.answers.size(), test.requests.size());
    for (std::size_t i = 0; i < test.requests.size(); ++i) {
      const bool refused = test.requests[i].arguments.find(R"([[["",)") != std::string::npos;
      if (refused) {
        EXPECT_NE(together.answers[i].find("at least one character"), std::string::npos) << i;
      } else {
        EXPECT_EQ(together.answers[i], "[null]") << i;
      }
    }
  }
}

TEST_F(GroupCommitTest, AFailedManifestWriteIsTheAnswerOfEachRequestThatChangedIt) {
  const std::vector<Request> requests = {
      {"write", R"([[["a","1"]]])"},
      {"remove", R"([["nothing"]])"},  // changes nothing: answers null alone too
      {"merge", R"([[["b","{\"x\":1}"]]])"},
  };
  const auto failing = [this] {
    files_.failOn(FileOperation::kRename, platform::outOfSpaceError(manifestFile()), 0,
                  /*persistent=*/true);
  };
  restartProcess();
  failing();
  const Outcome alone = oneByOne(requests);
  failing();
  const Outcome together = allAtOnce(requests);
  files_.clearFailures();
  EXPECT_EQ(together.answers, alone.answers);
  ASSERT_EQ(together.answers.size(), 3u);
  EXPECT_NE(together.answers[0].find("Failed to write manifest file."), std::string::npos);
  EXPECT_EQ(together.answers[1], "[null]");
  EXPECT_NE(together.answers[2].find("Failed to write manifest file."), std::string::npos);
}

// A group's first request sets the store up as the rest arrive. Whether that
// setup fails once, fails every time, or holds, each request must answer and
// log what it would have alone, setting the store up as its turn comes.
TEST_F(GroupCommitTest, AGroupSetsTheStoreUpAsItsFirstRequestWould) {
  const std::vector<Request> requests = {
      {"write", R"([[["a","1"]]])"},
      {"merge", R"([[["b","{\"x\":1}"]]])"},
      {"write", R"([[["c","3"]]])"},
  };
  struct Case {
    const char* name;
    FileOperation operation;
    bool persistent;
  };
  const Case cases[] = {
      {"the folder cannot be made, once", FileOperation::kCreateFolder, false},
      {"the folder cannot be made at all", FileOperation::kCreateFolder, true},
      {"nothing fails", FileOperation::kListFolder, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto failing = [&] {
      if (test.operation == FileOperation::kListFolder) return;
      files_.failOn(test.operation, platform::outOfSpaceError(storeFolder()), 0, test.persistent);
    };
    restartProcess();
    failing();
    const Outcome alone = oneByOne(requests, /*setUp=*/false);
    files_.clearFailures();
    restartProcess();
    failing();
    const Outcome together = allAtOnce(requests, /*setUp=*/false);
    files_.clearFailures();
    EXPECT_EQ(together.answers, alone.answers);
    EXPECT_EQ(together.log, alone.log);
    EXPECT_EQ(together.files, alone.files);
  }
}

}  // namespace
}  // namespace strivora::datastore
