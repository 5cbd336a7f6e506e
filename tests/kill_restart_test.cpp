// `strivora run` killed with SIGKILL at random moments while it writes and
// merges, and started again each time on the same container: every write and
// merge it answered is there, and the store loads without complaint.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/base/json.h"
#include "tests/run_process.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using platform::Array;
using platform::list;
using platform::Object;
using platform::Value;
using testing::StrivoraSession;

constexpr int kRounds = 20;
constexpr int kRequestsPerRound = 200;  // more than a round gets through
constexpr int kLongestDelayMs = 150;
constexpr int kStartupEvery = 5;  // every fifth round may die while starting
constexpr unsigned kSeed = 20240611;

// Sends SIGKILL to a process after a delay, unless stopped first. Stopping
// waits for the thread, so the process is never reaped before a late kill.
class DelayedKill {
 public:
  DelayedKill(pid_t pid, std::chrono::milliseconds delay)
      : thread_([this, pid, delay] {
          std::unique_lock lock(mutex_);
          if (!stopped_.wait_for(lock, delay, [this] { return stop_; })) {
            ::kill(pid, SIGKILL);
            killed_ = true;
          }
        }) {}
  ~DelayedKill() { stop(); }

  // True when the kill happened.
  bool stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
    return killed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  bool killed_ = false;
  std::thread thread_;
};

std::string storeRequest(int id, const std::string& method, const Value& argument) {
  return platform::toJson(Object{
      {"id", id}, {"module", "KeyValueStore"}, {"method", method}, {"args", list(argument)}});
}

class KillRestartTest : public ::testing::Test {
 protected:
  KillRestartTest() {
    char pattern[] = "/tmp/strivora-kill-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::copy(fs::path(STRIVORA_SOURCE_DIR) / "examples" / "Strivora.app", app(),
             fs::copy_options::recursive);
  }
  ~KillRestartTest() override { fs::remove_all(root_); }

  fs::path app() const { return root_ / "Strivora.app"; }
  std::vector<std::string> runArguments() const {
    return {"run", "--app", app().string(), "--container", (root_ / "container").string()};
  }

  // One write or merge of round `round`, request `i`: writes alternate
  // between inline and long values, every third request merges a member.
  std::string nextRequest(int round, int i) {
    const std::string tag = "r" + std::to_string(round) + "i" + std::to_string(i);
    if (i % 3 == 2) {
      pending_ = {mergeKey(round), tag, true};
      const std::string member = platform::toJson(Object{{tag, i}});
      return storeRequest(i, "merge", list(list(mergeKey(round), member)));
    }
    std::string value = "value of " + tag;
    if (i % 3 == 1) value.append(1500, 'v');
    pending_ = {tag, value, false};
    return storeRequest(i, "write", list(list(tag, value)));
  }
  static std::string mergeKey(int round) { return "merged" + std::to_string(round % 3); }

  void recordAnswered() {
    ++answeredWrites_;
    if (pending_.merge) {
      mergedMembers_[pending_.key].push_back(pending_.value);
    } else {
      written_[pending_.key] = pending_.value;
    }
  }

  // Runs one round: a process that writes until killed. The clock of the
  // kill starts at the spawn in a startup round, else at the first answer,
  // so that the kill lands among the writes however slow the disk is. True
  // when killed.
  bool runRound(int round, std::chrono::milliseconds delay, bool startup) {
    StrivoraSession session(runArguments());
    std::optional<DelayedKill> kill;
    if (startup) kill.emplace(session.pid(), delay);
    for (int i = 0; i < kRequestsPerRound; ++i) {
      const std::string answer = session.request(nextRequest(round, i));
      if (answer.empty()) break;  // killed
      EXPECT_EQ(answer, R"({"id":)" + std::to_string(i) + R"(,"answer":[null]})");
      recordAnswered();
      if (!kill) kill.emplace(session.pid(), delay);
    }
    const bool killed = kill && kill->stop();
    session.finish();
    return killed;
  }

  // Starts a new process and counts the answered writes and merges missing.
  int countLost() {
    Array keys;
    for (const auto& [key, value] : written_) keys.emplace_back(key);
    for (const auto& [key, members] : mergedMembers_) keys.emplace_back(key);
    const testing::ProcessResult result =
        testing::runStrivora(runArguments(), storeRequest(1, "read", keys) + "\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("Failed to parse manifest"), std::string::npos) << result.err;
    std::map<std::string, Value> stored = readAnswer(result.out);
    int lost = 0;
    for (const auto& [key, value] : written_) {
      const bool kept = stored[key] == Value(value);
      EXPECT_TRUE(kept) << "answered write of " << key << " lost";
      lost += !kept;
    }
    for (const auto& [key, members] : mergedMembers_)
      lost += countLostMembers(key, stored[key], members);
    return lost;
  }

  static std::map<std::string, Value> readAnswer(const std::string& out) {
    std::map<std::string, Value> stored;
    platform::ParsedJson parsed = platform::parseJson(out);
    const Value* answer = parsed.ok() && parsed.value().isObject()
                              ? parsed.value().asObject().find("answer")
                              : nullptr;
    if (!answer || !answer->isArray() || answer->asArray().size() != 2 ||
        !answer->asArray()[0].isNull()) {
      ADD_FAILURE() << "the read answered " << out;
      return stored;
    }
    for (const Value& pair : answer->asArray()[1].asArray()) {
      stored[pair.asArray()[0].asString()] = pair.asArray()[1];
    }
    return stored;
  }

  static int countLostMembers(const std::string& key, const Value& stored,
                              const std::vector<std::string>& members) {
    platform::ParsedJson object = stored.isString()
                                      ? platform::parseJson(stored.asString())
                                      : platform::ParsedJson(platform::JsonParseError{});
    int lost = 0;
    for (const std::string& member : members) {
      const bool kept =
          object.ok() && object.value().isObject() && object.value().asObject().find(member);
      EXPECT_TRUE(kept) << "answered merge of " << member << " into " << key << " lost";
      lost += !kept;
    }
    return lost;
  }

  struct Pending {
    std::string key;
    std::string value;  // the value written, or the member merged
    bool merge = false;
  };

  fs::path root_;
  Pending pending_;
  std::map<std::string, std::string> written_;
  std::map<std::string, std::vector<std::string>> mergedMembers_;
  int answeredWrites_ = 0;
};

TEST_F(KillRestartTest, EveryAnsweredWriteSurvivesAKillAtAnyMoment) {
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> delayMs(0, kLongestDelayMs);
  int kills = 0;
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    const bool startup = round % kStartupEvery == 0;
    kills += runRound(round, std::chrono::milliseconds(delayMs(random)), startup);
    lost += countLost();
  }
  std::fprintf(stderr, "kill rounds: %d (%d killed), answered writes and merges: %d, lost: %d\n",
               kRounds, kills, answeredWrites_, lost);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(kills, kRounds / 2) << "the rounds should mostly end in a kill";
}

}  // namespace
}  // namespace strivora
