// One process owns a container at a time, tried with real processes: while a
// session or a store command holds it, every other one exits with status 1
// and a message, touching nothing; two processes started at once on an
// earlier build's folder take every key over exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/base/json.h"
#include "platform/base/md5.h"
#include "tests/container_fixture.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using platform::Array;
using platform::Object;
using platform::Value;
using testing::ProcessResult;
using testing::runStrivora;
using testing::saysContainerInUse;
using testing::StrivoraSession;

std::string storeRequest(int id, const std::string& method, Array arguments) {
  return platform::toJson(Object{
      {"id", id}, {"module", "KeyValueStore"}, {"method", method}, {"args", std::move(arguments)}});
}
std::string writeRequest(int id, const std::string& key, const std::string& value) {
  return storeRequest(id, "write", platform::list(platform::list(platform::list(key, value))));
}

class ContainerOwnerTest : public testing::ContainerTest {};

TEST_F(ContainerOwnerTest, ASessionHoldsTheContainerAgainstEveryStoreCommandAndAcrossReloads) {
  StrivoraSession session(runArguments());
  ASSERT_EQ(session.request(writeRequest(1, "a", "1")), R"({"id":1,"answer":[null]})");
  const auto before = snapshot();

  struct Case {
    std::vector<std::string> command;
    std::string input;
  };
  const Case cases[] = {
      {{"keys"}, ""},
      {{"get", "a"}, ""},
      {{"set", "b", "B"}, ""},
      {{"set", "long", "--file", "-"}, std::string(3000, 'x')},
      {{"merge", "a", R"({"m":1})"}, ""},
      {{"remove", "a"}, ""},
      {{"clear", "--yes"}, ""},
      {{"dump"}, ""},
      {{"import", "-"}, R"({"b":"B"})"},
      {{"check"}, ""},
      {{"check", "--repair"}, ""},
  };
  for (bool reloaded : {false, true}) {
    if (reloaded) {
      ASSERT_EQ(session.request(R"({"id":2,"reload":true})"), R"({"id":2,"answer":[]})");
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command.front() + (reloaded ? " after a reload" : ""));
      const ProcessResult result = store(c.command, c.input);
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(saysContainerInUse(result.err, container())) << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(snapshot() == before) << "a command touched the container";
    }
  }

  ASSERT_EQ(session.request(writeRequest(3, "c", "3")), R"({"id":3,"answer":[null]})");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(store({"keys"}).out, "a\nc\n") << "only the session's writes are there";
  EXPECT_EQ(check().status, 0) << check().out;
}

TEST_F(ContainerOwnerTest, ASecondSessionEndsAtOnceAndTheFirstGoesOn) {
  StrivoraSession first(runArguments());
  ASSERT_EQ(first.request(writeRequest(1, "a", "1")), R"({"id":1,"answer":[null]})");

  const ProcessResult second = runStrivora(runArguments(), writeRequest(1, "b", "2") + "\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "") << "the second session answered";
  EXPECT_TRUE(saysContainerInUse(second.err, container())) << second.err;
  EXPECT_EQ(second.err.find("Running \"strivoramobile\""), std::string::npos)
      << "the second session launched the app";

  EXPECT_EQ(first.request(writeRequest(2, "c", "3")), R"({"id":2,"answer":[null]})");
  EXPECT_EQ(first.finish(), 0);
  const ProcessResult after = runStrivora(runArguments(), storeRequest(1, "listKeys", {}) + "\n");
  EXPECT_EQ(after.status, 0) << "the container is free again";
  EXPECT_EQ(after.out, R"({"id":1,"answer":[null,["a","c"]]})"
                       "\n");
}

TEST_F(ContainerOwnerTest, AStoreCommandHoldsTheContainerUntilItEnds) {
  // An import waits for its standard input with the container claimed.
  StrivoraSession import(storeArguments({"import", "-"}));
  // Asking with another command could take the lock first; the system's list
  // of locks tells without touching it.
  ASSERT_TRUE(testing::waitForFlock(import.pid())) << import.errors();
  const ProcessResult session = runStrivora(runArguments(), writeRequest(1, "a", "1") + "\n");
  EXPECT_EQ(session.status, 1);
  EXPECT_TRUE(saysContainerInUse(session.err, container())) << session.err;
  const ProcessResult keys = store({"keys"});
  EXPECT_EQ(keys.status, 1);
  EXPECT_TRUE(saysContainerInUse(keys.err, container())) << keys.err;

  import.send(R"({"k":"v"})");
  EXPECT_EQ(import.finish(), 0) << import.errors();
  EXPECT_EQ(store({"keys"}).out, "k\n");
}

// The hexadecimal MD5 digest of `key`: the name of its value file.
std::string valueFileName(const std::string& key) {
  std::string name;
  char digits[3];
  for (std::uint8_t byte : platform::md5(key)) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    name.append(digits);
  }
  return name;
}

class EarlierBuildTakeOverTest : public testing::ContainerTest {
 protected:
  static constexpr int kKeys = 8000;
  static constexpr int kLongEvery = 200;  // every 200th value lives in its own file

  static std::string key(int i) { return "key" + std::to_string(i); }
  static std::string value(int i) {
    std::string text = "value " + std::to_string(i);
    if (i % kLongEvery == 0) text.append(1500, 'v');
    return text;
  }
  fs::path legacy() const { return documents() / "StrivoraLocalStore_V1"; }
  fs::path transit() const { return documents() / "StrivoraStore_V1"; }

  void writeEarlierBuildsFolder() const {
    std::string manifest = "{";
    for (int i = 0; i < kKeys; ++i) {
      if (i > 0) manifest.push_back(',');
      manifest.append(platform::toJson(key(i))).push_back(':');
      if (i % kLongEvery == 0) {
        manifest.append("null");
        writeFile(legacy() / valueFileName(key(i)), value(i));
      } else {
        manifest.append(platform::toJson(value(i)));
      }
    }
    writeFile(legacy() / "manifest.json", manifest + "}");
  }

  // The number of members of the manifest in `folder`; -1 without a
  // manifest, -2 for one that is no JSON object, -3 for one that repeats a
  // name (which a copy made once never does).
  static int manifestMembers(const fs::path& folder) {
    if (!fs::exists(folder / "manifest.json")) return -1;
    const std::string text = readFile(folder / "manifest.json");
    const platform::ParsedJson manifest = platform::parseJson(text, {.refuseRepeatedNames = true});
    if (!manifest.ok()) return manifest.error().repeatedName ? -3 : -2;
    if (!manifest.value().isObject()) return -2;
    return static_cast<int>(manifest.value().asObject().size());
  }
};

// The earlier folder is removed only once its copy is complete: a watcher
// checks, while the two processes run, that whenever it is gone the transit
// folder holds every key.
TEST_F(EarlierBuildTakeOverTest, TwoStartsAtOnceTakeEveryKeyOverExactlyOnce) {
  constexpr int kRounds = 4;
  int contended = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(container());
    fs::create_directory(container());
    writeEarlierBuildsFolder();

    std::atomic<bool> done{false};
    std::atomic<int> incompleteSightings{0};
    std::thread watcher([&] {
      // The transit folder does not change once complete: one sighting does.
      for (bool seenComplete = false; !done.load() && !seenComplete;) {
        if (fs::exists(legacy())) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        seenComplete = manifestMembers(transit()) == kKeys;
        if (!seenComplete) ++incompleteSightings;
      }
    });
    // Two sessions, or a session and a store command, started together.
    const std::string listKeys = storeRequest(1, "listKeys", {}) + "\n";
    const std::vector<std::string> other =
        round % 2 == 0 ? runArguments() : storeArguments({"keys"});
    ProcessResult results[2];
    std::thread firstStart([&] { results[0] = runStrivora(runArguments(), listKeys); });
    std::thread secondStart([&] { results[1] = runStrivora(other, listKeys); });
    firstStart.join();
    secondStart.join();
    done = true;
    watcher.join();

    int refused = 0;
    for (const ProcessResult& result : results) {
      if (result.status == 1 && saysContainerInUse(result.err, container())) {
        ++refused;
        EXPECT_EQ(result.out, "");
        continue;
      }
      ASSERT_EQ(result.status, 0) << result.err;
      // Every key, once: a listKeys answer or one line a key.
      ASSERT_FALSE(result.out.empty());
      const std::size_t listed = result.out.front() == '{'
                                     ? std::count(result.out.begin(), result.out.end(), ',') - 1
                                     : std::count(result.out.begin(), result.out.end(), '\n');
      EXPECT_EQ(listed, static_cast<std::size_t>(kKeys));
    }
    EXPECT_LE(refused, 1) << "both starts were refused";
    contended += refused;
    EXPECT_EQ(incompleteSightings.load(), 0)
        << "the earlier folder was gone before its copy was complete";
    EXPECT_FALSE(fs::exists(legacy()));
    EXPECT_EQ(manifestMembers(storeFolder()), kKeys);

    const ProcessResult dump = store({"dump"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const platform::ParsedJson stored = platform::parseJson(dump.out);
    ASSERT_TRUE(stored.ok() && stored.value().isObject());
    ASSERT_EQ(stored.value().asObject().size(), static_cast<std::size_t>(kKeys));
    for (int i = 0; i < kKeys; ++i) {
      const Value* kept = stored.value().asObject().find(key(i));
      ASSERT_TRUE(kept && *kept == Value(value(i))) << key(i);
    }
    // Nothing but the transit folder, which the take-over keeps, is left.
    const platform::ParsedJson checked = platform::parseJson(store({"check", "--json"}).out);
    ASSERT_TRUE(checked.ok() && checked.value().isObject());
    for (const Value& problem : checked.value().asObject().find("problems")->asArray()) {
      EXPECT_EQ(*problem.asObject().find("path"), Value(transit().string()))
          << platform::toJson(problem);
    }
  }
  std::fprintf(stderr, "take-over rounds: %d, of which one start was refused: %d\n", kRounds,
               contended);
}

}  // namespace
}  // namespace strivora
