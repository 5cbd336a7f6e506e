// The device's conditions end to end: a session locked, with its disk full
// or told that memory runs low, by bridge request or from its launch, and
// the store's answers and files under each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/container_fixture.h"
#include "tests/run_process.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::runStrivora;
using testing::StrivoraSession;

// md5("long"), the name of the value file of key "long".
constexpr const char* kLongFile = "0f5264038205edfb1ac05fbb0e8c5e94";

std::string call(const std::string& id, const std::string& method, const std::string& args) {
  return R"({"id":)" + id + R"(,"module":"KeyValueStore","method":")" + method + R"(","args":)" +
         args + "}";
}
std::string device(const std::string& id, const std::string& change) {
  return R"({"id":)" + id + R"(,"device":")" + change + R"("})";
}
std::string answer(const std::string& id, const std::string& arguments) {
  return R"({"id":)" + id + R"(,"answer":)" + arguments + "}";
}
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A path as the JSON writer writes it.
std::string jsonPath(const fs::path& path) {
  std::string text;
  for (const char c : path.string()) text += c == '/' ? std::string("\\/") : std::string(1, c);
  return text;
}

class DeviceConditionsTest : public testing::ContainerTest {
 protected:
  const std::string longValue = std::string(1500, 'x');
  const std::string otherLongValue = std::string(1500, 'y');

  std::vector<std::string> runArguments(std::vector<std::string> more = {}) const {
    std::vector<std::string> arguments = ContainerTest::runArguments();
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  // An earlier launch stored an inline value "a" and a long one, "long".
  void storeEarlier() {
    const ProcessResult result =
        runStrivora(runArguments(),
                    call("1", "write", R"([[["a","1"],["long",")" + longValue + R"("]]])") + "\n");
    ASSERT_EQ(result.out, answer("1", "[null]") + "\n") << result.err;
  }

  // The error object for a store file that data protection keeps closed.
  std::string lockedReadError(const std::string& file, const std::string& key) const {
    return R"({"message":"Failed to read storage file.Error Domain=NSCocoaErrorDomain Code=257 )"
           R"(\"The file “)" +
           file +
           R"(” couldn’t be opened because you don’t have permission to view it.\" )"
           R"(UserInfo={NSFilePath=)" +
           jsonPath(storeFolder() / file) +
           R"(, NSUnderlyingError={Error Domain=NSPOSIXErrorDomain Code=1 )"
           R"(\"Operation not permitted\"}}","key":")" +
           key + R"("})";
  }
};

// Locked in the middle of a session, the store serves what it holds in memory,
// answers the read error for a value file it has not read and the write
// errors for what it cannot save, and changes nothing on disk, in memory
// either: a write refused while locked has no effect, and once unlocked the
// long value it could not read reads again.
TEST_F(DeviceConditionsTest, ALockedDeviceFailsOnlyTheFilesItKeepsClosedAndLosesNothing) {
  storeEarlier();
  StrivoraSession session(runArguments());
  // The first request loads the manifest; the long value stays unread.
  EXPECT_EQ(session.request(call("1", "read", R"([["a"]])")), answer("1", R"([null,[["a","1"]]])"));
  EXPECT_EQ(session.request(device("2", "lock")), answer("2", "[]"));
  const auto onDisk = snapshot();
  EXPECT_EQ(session.request(call("3", "read", R"([["a"]])")), answer("3", R"([null,[["a","1"]]])"));
  EXPECT_EQ(session.request(call("4", "read", R"([["long"]])")),
            answer("4", "[[" + lockedReadError(kLongFile, "long") + R"(],[["long",null]]])"));

  const std::string written =
      session.request(call("5", "write", R"([[["a","2"],["other",")" + otherLongValue + R"("]]])"));
  const std::string noPermission =
      R"(Error Domain=NSCocoaErrorDomain Code=513 \"You don’t have permission to save the file “.)";
  EXPECT_EQ(
      written.rfind(R"({"id":5,"answer":[[{"message":"Failed to write value.)" + noPermission, 0),
      0u)
      << written;
  EXPECT_TRUE(contains(
      written, R"(","key":"other"},{"message":"Failed to write manifest file.)" + noPermission))
      << written;
  EXPECT_TRUE(contains(written, R"(Code=1 \"Operation not permitted\"}}"}]]})")) << written;

  const std::string keys = session.request(call("6", "listKeys", "[]"));
  EXPECT_EQ(keys.rfind(R"({"id":6,"answer":[null,[)", 0), 0u) << keys;
  EXPECT_TRUE(contains(keys, R"("a")")) << keys;
  EXPECT_FALSE(contains(keys, R"("other")")) << keys;
  EXPECT_EQ(snapshot(), onDisk) << "nothing written, no temporary file left";

  EXPECT_EQ(session.request(device("7", "unlock")), answer("7", "[]"));
  // The long value it could not read while locked reads again at once.
  EXPECT_EQ(session.request(call("8", "read", R"([["a","long"]])")),
            answer("8", R"([null,[["a","1"],["long",")" + longValue + R"("]]])"));
  EXPECT_EQ(
      session.request(call("9", "write", R"([[["other",")" + otherLongValue + R"("],["b","3"]]])")),
      answer("9", "[null]"));
  EXPECT_EQ(session.finish(), 0) << session.errors();

  // The next launch finds every value, the one read while locked included.
  const ProcessResult next =
      runStrivora(runArguments(), call("1", "read", R"([["a","b","long","other"]])") + "\n");
  EXPECT_EQ(next.out, answer("1", R"([null,[["a","1"],["b","3"],["long",")" + longValue +
                                      R"("],["other",")" + otherLongValue + R"("]]])") +
                          "\n");
  EXPECT_EQ(readFile(storeFolder() / kLongFile), longValue);
}

// An app launched on a locked device (in the background) cannot open the
// manifest: every operation but Clear answers the setup error, the manifest
// stays as it is, and once the device is unlocked every key is there.
TEST_F(DeviceConditionsTest, ALaunchOnALockedDeviceAnswersTheSetupErrorUntilUnlocked) {
  storeEarlier();
  const auto before = snapshot();
  StrivoraSession session(runArguments({"--locked"}));
  const std::string setupError = lockedReadError("manifest.json", "manifest.json");
  struct Case {
    const char* method;
    const char* args;
    std::string answer;
  };
  const Case cases[] = {
      {"read", R"([["a"]])", "[[" + setupError + "],null]"},
      {"write", R"([[["a","9"]]])", "[[" + setupError + "]]"},
      {"merge", R"([[["m","{\"x\":1}"]]])", "[[" + setupError + "]]"},
      {"remove", R"([["a"]])", "[[" + setupError + "]]"},
      {"listKeys", "[]", "[" + setupError + ",null]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(session.request(call("1", c.method, c.args)), answer("1", c.answer));
  }
  EXPECT_EQ(snapshot(), before) << "the manifest and the value file untouched";
  EXPECT_TRUE(contains(session.errors(),
                       "Could not open the existing manifest, perhaps data protection is enabled?"))
      << session.errors();

  EXPECT_EQ(session.request(device("2", "unlock")), answer("2", "[]"));
  EXPECT_EQ(session.request(call("3", "read", R"([["a","long"]])")),
            answer("3", R"([null,[["a","1"],["long",")" + longValue + R"("]]])"));
  const std::string keys = session.request(call("4", "listKeys", "[]"));
  EXPECT_TRUE(keys == answer("4", R"([null,["a","long"]])") ||
              keys == answer("4", R"([null,["long","a"]])"))
      << keys;
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// A burst of changes on a full disk: each is answered with the failure and
// the store's files stay as they were; once there is room the same burst
// is saved.
TEST_F(DeviceConditionsTest, AFullDiskFailsEveryChangeOfABurstAndChangesNothing) {
  storeEarlier();
  StrivoraSession session(runArguments());
  EXPECT_EQ(session.request(device("1", "fillDisk")), answer("1", "[]"));
  const auto before = snapshot();
  constexpr int kBurst = 12;
  const auto burst = [&](const std::string& round) {
    for (int i = 0; i < kBurst; ++i) {
      const std::string n = std::to_string(i);
      const std::string id = "\"" + round + n + "\"";
      if (i % 3 == 0) {
        session.send(call(id, "write", R"([[["k)" + n + R"(",")" + otherLongValue + R"("]]])"));
      } else if (i % 3 == 1) {
        session.send(call(id, "merge", R"([[["obj","{\"k)" + n + R"(\":1}"]]])"));
      } else {
        session.send(call(id, "write", R"([[["a",")" + n + R"("]]])"));
      }
    }
  };
  burst("full");
  for (int i = 0; i < kBurst; ++i) {
    const std::string line = session.readLine();
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind(R"({"id":"full)" + std::to_string(i) + R"(","answer":[[{"message":")", 0),
              0u);
    EXPECT_TRUE(contains(line, R"(Code=640 \")") &&
                contains(line, R"(couldn’t be saved because there isn’t enough space.\")"));
    EXPECT_TRUE(contains(line, R"(NSPOSIXErrorDomain Code=28 \"No space left on device\")"));
  }
  EXPECT_EQ(snapshot(), before);

  EXPECT_EQ(session.request(device("2", "freeDisk")), answer("2", "[]"));
  burst("free");
  for (int i = 0; i < kBurst; ++i) {
    EXPECT_EQ(session.readLine(), answer("\"free" + std::to_string(i) + "\"", "[null]"));
  }
  EXPECT_EQ(session.finish(), 0) << session.errors();
  const ProcessResult next =
      runStrivora(runArguments(), call("1", "read", R"([["a","obj","k9","long"]])") + "\n");
  EXPECT_EQ(next.out, answer("1", R"([null,[["a","11"],["obj","{\"k1\":1,\"k4\":1,\"k7\":1,)"
                                  R"(\"k10\":1}"],["k9",")" +
                                      otherLongValue + R"("],["long",")" + longValue + R"("]]])") +
                          "\n");
}

// A launch on a full disk can neither take an earlier build's folder over
// nor make the store folder: the take-over warns and leaves the folder where
// it is, the store answers the setup error, and the next launch with room
// takes the folder over.
TEST_F(DeviceConditionsTest, ALaunchOnAFullDiskLeavesAnEarlierFolderForALaterLaunch) {
  const fs::path legacy = documents() / "StrivoraLocalStore";
  writeFile(legacy / "manifest.json", R"({"old":"1"})");
  StrivoraSession session(runArguments({"--disk-full"}));
  const std::string failed = session.request(call("1", "read", R"([["old"]])"));
  EXPECT_EQ(failed.rfind(R"({"id":1,"answer":[[{"message":"Failed to create storage directory.)"
                         R"(Error Domain=NSCocoaErrorDomain Code=640 \")",
                         0),
            0u)
      << failed;
  EXPECT_TRUE(contains(failed, R"("}],null]})")) << failed;
  EXPECT_EQ(session.finish(), 0);
  EXPECT_TRUE(contains(session.errors(),
                       "Failed to copy old storage directory to new storage directory location "
                       "during migration: Error Domain=NSCocoaErrorDomain Code=640"))
      << session.errors();
  EXPECT_EQ(readFile(legacy / "manifest.json"), R"({"old":"1"})");
  EXPECT_FALSE(fs::exists(storeFolder()));

  const ProcessResult next = runStrivora(runArguments(), call("1", "read", R"([["old"]])") + "\n");
  EXPECT_EQ(next.out, answer("1", R"([null,[["old","1"]]])") + "\n") << next.err;
}

// A memory warning empties the value cache: a long value read from memory
// before it is read from its file after it (the file was changed under the
// store in between, so only a read of the file shows the new text).
TEST_F(DeviceConditionsTest, AMemoryWarningMakesTheNextReadOfALongValueReadItsFile) {
  StrivoraSession session(runArguments());
  EXPECT_EQ(session.request(call("1", "write", R"([[["long",")" + longValue + R"("]]])")),
            answer("1", "[null]"));
  writeFile(storeFolder() / kLongFile, otherLongValue);
  const std::string readLong = call("2", "read", R"([["long"]])");
  EXPECT_EQ(session.request(readLong), answer("2", R"([null,[["long",")" + longValue + R"("]]])"))
      << "served from the cache";
  EXPECT_EQ(session.request(device("3", "memoryWarning")), answer("3", "[]"));
  EXPECT_EQ(session.request(readLong),
            answer("2", R"([null,[["long",")" + otherLongValue + R"("]]])"))
      << "read from the file";
  EXPECT_EQ(session.request(device("4", "sleep")),
            R"({"id":4,"error":"\"device\" must be \"lock\", \"unlock\", \"fillDisk\", )"
            R"(\"freeDisk\" or \"memoryWarning\""})");
  EXPECT_EQ(session.finish(), 0);
}

}  // namespace
}  // namespace strivora
