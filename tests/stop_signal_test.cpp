// SIGINT and SIGTERM end a session or a store command cleanly, end to end:
// the process stops taking input, finishes and answers the operation in
// progress, answers the requests it read but had not begun with an error
// without making them, exits with 128 + the signal, and leaves every answered
// write on disk and nothing else behind (`check` finds no temporary or
// unnamed value files).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "platform/base/json.h"
#include "tests/container_fixture.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using platform::Object;
using testing::ProcessResult;
using testing::StrivoraSession;

constexpr int kExitTimeoutMs = 20000;

std::string writeRequest(int id, const std::string& key, const std::string& value) {
  return platform::toJson(
      Object{{"id", id},
             {"module", "KeyValueStore"},
             {"method", "write"},
             {"args", platform::list(platform::list(platform::list(key, value)))}});
}

class StopSignalTest : public testing::ContainerTest {
 protected:
  // Write `i` of a round: every third value is long enough for its own file.
  static std::string value(int round, int i) {
    std::string text = "round " + std::to_string(round) + " value " + std::to_string(i);
    if (i % 3 == 1) text.append(2000, 'v');
    return text;
  }

  // The store's content, read by a new process.
  std::map<std::string, std::string> stored() const {
    std::map<std::string, std::string> data;
    const ProcessResult dump = store({"dump"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    const platform::ParsedJson parsed = platform::parseJson(dump.out);
    if (!parsed.ok() || !parsed.value().isObject()) return data;
    for (const auto& [key, value] : parsed.value().asObject()) data[key] = value.asString();
    return data;
  }

  void expectNothingLeftBehind() const {
    const ProcessResult checked = check();
    EXPECT_EQ(checked.status, 0) << checked.out;
  }
};

// Writes stream in without waiting for answers; the signal comes once some
// are answered, with more on their way in.
TEST_F(StopSignalTest, ASessionAnswersWhatItTookInAndKeepsEveryAnsweredWrite) {
  constexpr int kRequests = 150;
  constexpr int kAnsweredBeforeSignal = 25;
  int round = 0;
  for (int signalNumber : {SIGINT, SIGTERM, SIGINT, SIGTERM}) {
    SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(signalNumber));
    StrivoraSession session(runArguments());
    // A steady stream, as a busy app sends them: the signal finds some
    // requests begun and others still waiting behind them.
    std::thread sender([&] {
      for (int i = 0; i < kRequests; ++i) {
        session.send(writeRequest(i, "r" + std::to_string(round) + "k" + std::to_string(i),
                                  value(round, i)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    // Answers come in request order: the writes made, then the ones dropped.
    std::vector<int> answered;
    std::vector<int> dropped;
    for (std::string line; !(line = session.readLine()).empty();) {
      const int id = static_cast<int>(answered.size() + dropped.size());
      const std::string start = R"({"id":)" + std::to_string(id) + ",";
      if (dropped.empty() && line == start + R"("answer":[null]})") {
        answered.push_back(id);
      } else {
        EXPECT_EQ(line,
                  start + R"("error":"the host stopped before write began; it was not made"})");
        dropped.push_back(id);
      }
      if (answered.size() == kAnsweredBeforeSignal && dropped.empty()) session.signal(signalNumber);
    }
    const int status = session.waitForExit(kExitTimeoutMs);
    sender.join();
    EXPECT_EQ(status, 128 + signalNumber) << session.errors();
    EXPECT_FALSE(session.killedBySignal()) << "the signal ended the process at once";
    EXPECT_GE(answered.size(), static_cast<std::size_t>(kAnsweredBeforeSignal));

    const std::map<std::string, std::string> data = stored();
    for (int id : answered) {
      const std::string key = "r" + std::to_string(round) + "k" + std::to_string(id);
      const auto kept = data.find(key);
      EXPECT_TRUE(kept != data.end() && kept->second == value(round, id))
          << "answered write of " << key << " lost";
    }
    for (int id : dropped) {
      const std::string key = "r" + std::to_string(round) + "k" + std::to_string(id);
      EXPECT_FALSE(data.contains(key)) << "the dropped write of " << key << " was made";
    }
    expectNothingLeftBehind();
    std::fprintf(stderr, "signal %d: %zu writes answered, %zu read but not begun\n", signalNumber,
                 answered.size(), dropped.size());
    ++round;
  }
}

TEST_F(StopSignalTest, AnIdleSessionEndsAtOnce) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    StrivoraSession session(runArguments());
    ASSERT_EQ(session.request(writeRequest(1, "a", "1")), R"({"id":1,"answer":[null]})");
    session.signal(signalNumber);
    // Standard input is still open: the signal alone ends the session.
    EXPECT_EQ(session.waitForExit(kExitTimeoutMs), 128 + signalNumber);
    EXPECT_FALSE(session.killedBySignal());
  }
  EXPECT_EQ(stored(), (std::map<std::string, std::string>{{"a", "1"}}));
  expectNothingLeftBehind();
}

// An import stopped while it writes finishes its batch: all of it is there.
TEST_F(StopSignalTest, AnImportStoppedWhileItWritesFinishesItsBatch) {
  constexpr int kKeys = 300;
  Object data;
  for (int i = 0; i < kKeys; ++i) data.set("k" + std::to_string(i), std::string(1500, 'x'));
  StrivoraSession import(storeArguments({"import", "-"}));
  import.send(platform::toJson(data));
  import.closeInput();
  // The batch has begun once the store folder is there.
  while (!fs::exists(storeFolder()) && import.waitForExit(0) < 0) usleep(1000);
  import.signal(SIGINT);
  const int status = import.waitForExit(kExitTimeoutMs);
  EXPECT_TRUE(status == 128 + SIGINT || status == 0) << status << import.errors();
  EXPECT_FALSE(import.killedBySignal());
  if (status == 0) std::fprintf(stderr, "the import ended before the signal came\n");
  // One line says that the change was made: the status alone does not.
  if (status != 0) {
    EXPECT_EQ(import.errors(),
              "strivora store import: stopped by SIGINT after its change was made in full\n");
  }
  EXPECT_EQ(stored().size(), static_cast<std::size_t>(kKeys));
  expectNothingLeftBehind();
}

TEST_F(StopSignalTest, ACommandStoppedWhileItReadsItsInputWritesNothing) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"import", "-"}, {"set", "k", "--file", "-"}, {"clear"}}) {
      SCOPED_TRACE(command.front());
      ASSERT_EQ(store({"set", "kept", "1"}).status, 0);
      const auto before = snapshot();
      StrivoraSession waiting(storeArguments(command));
      // Half an import or a value, or no answer to the question, and no more.
      if (command.front() != "clear") waiting.send(R"({"half":)");
      // Its handlers are in place once it has claimed the container.
      ASSERT_TRUE(testing::waitForFlock(waiting.pid())) << waiting.errors();
      waiting.signal(signalNumber);
      EXPECT_EQ(waiting.waitForExit(kExitTimeoutMs), 128 + signalNumber) << waiting.errors();
      EXPECT_FALSE(waiting.killedBySignal());
      EXPECT_TRUE(snapshot() == before) << "the stopped command changed the container";
      // One line, its last, says that nothing was made.
      const std::string said = waiting.errors();
      const std::string last = said.substr(said.rfind('\n', said.size() - 2) + 1);
      EXPECT_TRUE(
          last.starts_with("strivora store " + command.front() + ": ") &&
          (last.ends_with("; nothing was written\n") || last.ends_with(": nothing was removed\n")))
          << said;
      EXPECT_EQ(said.find("stopped by"), std::string::npos) << said;
    }
  }
}

// A file named by set --file or import that is a pipe with no writer: the
// command waits for one, and a signal ends that wait within a second.
TEST_F(StopSignalTest, ACommandWaitingForAPipesWriterStopsWithinASecond) {
  const fs::path pipe = root_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(store({"set", "kept", "1"}).status, 0);
  const auto before = snapshot();
  for (int signalNumber : {SIGINT, SIGTERM}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"set", "k", "--file", pipe.string()},
          {"import", pipe.string()}}) {
      SCOPED_TRACE(command.front() + " " + std::to_string(signalNumber));
      StrivoraSession waiting(storeArguments(command));
      ASSERT_TRUE(testing::waitForFlock(waiting.pid())) << waiting.errors();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // waiting on the pipe by now
      ASSERT_EQ(waiting.waitForExit(0), -1) << "it did not wait for a writer";
      waiting.signal(signalNumber);
      EXPECT_EQ(waiting.waitForExit(1000), 128 + signalNumber) << waiting.errors();
      EXPECT_FALSE(waiting.killedBySignal());
      EXPECT_TRUE(snapshot() == before) << "the stopped command changed the container";
    }
  }
}

// A session whose client sends faster than it reads the answers: the
// answers fill standard output, the session stops reading, and the client
// is left blocked writing.
class BlockedClientTest : public StopSignalTest {
 protected:
  void SetUp() override {
    // Each listKeys answer holds this key: a few fill the output pipe.
    ASSERT_EQ(store({"set", std::string(30000, 'k'), "1"}).status, 0);
  }

  // Sends requests from a thread until a write fails; answers once the
  // writes have stopped going through (the client is blocked), or false
  // when they never did within the bound.
  bool blockTheClient(StrivoraSession& session) {
    writer_ = std::thread([this, &session] {
      const std::string line = R"({"id":1,"module":"KeyValueStore","method":"listKeys","args":[]})"
                               "\n";
      while (session.trySend(line)) sent_.fetch_add(1);
      writerEnded_.store(true);
    });
    for (int waited = 0, stalled = 0; waited < kExitTimeoutMs; waited += 100) {
      const int before = sent_.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stalled = sent_.load() == before && before > 0 ? stalled + 1 : 0;
      if (stalled == 3) return true;
    }
    return false;
  }
  // Whether the writer saw its pipe break within `timeoutMs`.
  bool writerEnds(int timeoutMs) {
    for (int waited = 0; !writerEnded_.load() && waited < timeoutMs; waited += 5) usleep(5000);
    return writerEnded_.load();
  }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
  }
  // Ends the process (its pipe breaks, the writer ends) before joining.
  void endWriter(StrivoraSession& session) {
    if (!writerEnded_.load()) session.signal(SIGKILL);
    writer_.join();
  }

  std::thread writer_;
  std::atomic<int> sent_{0};
  std::atomic<bool> writerEnded_{false};
};

TEST_F(BlockedClientTest, AStoppedSessionClosesItsInputAtOnce) {
  StrivoraSession session(runArguments());
  ASSERT_TRUE(blockTheClient(session)) << session.errors();
  session.signal(SIGTERM);
  EXPECT_TRUE(writerEnds(5000)) << "the client's write never saw a broken pipe";
  endWriter(session);
  // The client now reads what it was answered, and the session ends.
  int answers = 0;
  while (!session.readLine().empty()) ++answers;
  EXPECT_GT(answers, 0);
  EXPECT_EQ(session.waitForExit(kExitTimeoutMs), 128 + SIGTERM) << session.errors();
  EXPECT_FALSE(session.killedBySignal());
  expectNothingLeftBehind();
}

// The first signal cannot end this session (its answers cannot be written);
// the second ends it at once, and leaves no temporary file.
TEST_F(BlockedClientTest, TheSecondSignalEndsTheProcessAtOnce) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    sent_.store(0);
    writerEnded_.store(false);
    StrivoraSession session(runArguments());
    ASSERT_TRUE(blockTheClient(session)) << session.errors();
    session.signal(signalNumber);
    EXPECT_TRUE(writerEnds(5000));
    endWriter(session);
    EXPECT_EQ(session.waitForExit(300), -1) << "the first signal ended the session";
    session.signal(signalNumber);
    EXPECT_EQ(session.waitForExit(1000), 128 + signalNumber) << session.errors();
    EXPECT_FALSE(session.killedBySignal());
    const ProcessResult checked = store({"check", "--json"});
    EXPECT_EQ(checked.out.find("temporaryFile"), std::string::npos) << checked.out;
  }
}

}  // namespace
}  // namespace strivora
