// The inspector as the two commands serve it, over real HTTP: `strivora store
// serve` for a container at rest, `strivora run --inspect` beside a session.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "inspector_address.h"
#include "run_process.h"

namespace strivora::testing {
namespace {

namespace fs = std::filesystem;

class InspectorCommandTest : public ::testing::Test {
 protected:
  InspectorCommandTest() {
    // A modifiable array, because mkdtemp() writes the final name into it.
    char pattern[] = "/tmp/strivora-inspector-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(container() / "Documents");
  }
  ~InspectorCommandTest() override { fs::remove_all(root_); }

  fs::path container() const { return root_ / "container"; }
  fs::path storeFolder() const {
    return container() / "Library" / "Application Support" / "com.strivora.app" /
           "StrivoraStore_V1";
  }
  std::vector<std::string> runInspectArguments() const { return withApp("run", "--inspect"); }
  std::vector<std::string> storeServeArguments() const { return withApp("store", "serve"); }
  // `command`, the application's options, then `last`.
  std::vector<std::string> withApp(const std::string& command, const std::string& last) const {
    std::vector<std::string> arguments{command};
    for (const std::string& a : appArguments()) arguments.push_back(a);
    arguments.push_back(last);
    return arguments;
  }
  std::vector<std::string> appArguments() const {
    return {"--app", STRIVORA_SOURCE_DIR "/examples/Strivora.app", "--container",
            container().string()};
  }
  static httplib::Result post(const Address& at, const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", at.port);
    return client.Post(path, {{"X-Inspector-Token", at.token}}, body, "application/json");
  }
  static httplib::Result get(const Address& at, const std::string& path) {
    httplib::Client client("127.0.0.1", at.port);
    return client.Get(path, {{"X-Inspector-Token", at.token}});
  }

  fs::path root_;
};

TEST_F(InspectorCommandTest, StoreServePrintsTheAddressFirstServesAndStopsCleanlyOnSignals) {
  for (int stop : {SIGTERM, SIGINT}) {
    StrivoraSession serve(storeServeArguments());
    const Address at = parseAddress(serve.readLine());
    ASSERT_NE(at.port, 0) << serve.errors();
    const std::string key = "k" + std::to_string(stop);
    httplib::Result written = post(at, "/api/write", R"({"key":")" + key + R"(","value":"v"})");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->body, R"({"errors":[]})");
    EXPECT_EQ(get(at, "/api/keys")->status, 200);
    httplib::Client noToken("127.0.0.1", at.port);
    EXPECT_EQ(noToken.Get("/api/keys")->status, 403);
    kill(serve.pid(), stop);
    EXPECT_EQ(serve.finish(), 0) << serve.errors();
    EXPECT_EQ(serve.readLine(), "");  // nothing after the address
  }
  std::vector<std::string> dump{"store"};
  for (const std::string& a : appArguments()) dump.push_back(a);
  dump.push_back("dump");
  ProcessResult dumped = runStrivora(dump);
  EXPECT_EQ(dumped.out, "{\"k15\":\"v\",\"k2\":\"v\"}\n") << dumped.err;
}

TEST_F(InspectorCommandTest,
       RunInspectSharesTheSessionsStoreAndQueueAndKeepsStandardOutputForAnswers) {
  StrivoraSession session(runInspectArguments());
  // The session is up once it answers; the inspector's line is written before.
  EXPECT_EQ(
      session.request(R"({"id":1,"module":"KeyValueStore","method":"write","args":[[["a","1"]]]})"),
      R"({"id":1,"answer":[null]})");
  const std::string errors = session.errors();
  const Address at = parseAddress(errors);
  ASSERT_NE(at.port, 0) << errors;
  EXPECT_NE(errors.find("\nInspector: http://127.0.0.1:"), std::string::npos) << errors;

  // The inspector sees what the bridge wrote, and the bridge what it writes.
  EXPECT_EQ(get(at, "/api/value?key=a")->body, R"({"key":"a","value":"1"})");
  EXPECT_EQ(post(at, "/api/write", R"({"key":"b","value":"2"})")->body, R"({"errors":[]})");
  EXPECT_EQ(
      session.request(R"({"id":2,"module":"KeyValueStore","method":"read","args":[["a","b"]]})"),
      R"({"id":2,"answer":[null,[["a","1"],["b","2"]]]})");
  // After a reload (a new store instance) it follows the new instance.
  EXPECT_EQ(session.request(R"({"id":3,"reload":true})"), R"({"id":3,"answer":[]})");
  EXPECT_EQ(post(at, "/api/remove", R"({"keys":["a"]})")->body, R"({"errors":[]})");
  EXPECT_EQ(session.request(R"({"id":4,"module":"KeyValueStore","method":"listKeys","args":[]})"),
            R"({"id":4,"answer":[null,["b"]]})");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(session.readLine(), "");
}

std::string call(int id, const std::string& method, const std::string& args) {
  return R"({"id":)" + std::to_string(id) + R"(,"module":"KeyValueStore","method":")" + method +
         R"(","args":)" + args + "}";
}
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
std::string deviceState(bool locked, bool diskFull) {
  return std::string(R"({"available":true,"locked":)") + (locked ? "true" : "false") +
         R"(,"diskFull":)" + (diskFull ? "true" : "false") + "}";
}
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The inspector's switches are the bridge's device requests: what one sets
// the other shows, and the store's next request meets it.
TEST_F(InspectorCommandTest, RunInspectSwitchesTheDevicesConditionsForTheBridgesNextRequests) {
  StrivoraSession session(runInspectArguments());
  const std::string longValue(1500, 'x');
  ASSERT_EQ(session.request(call(1, "write", R"([[["a","1"],["long",")" + longValue + R"("]]])")),
            R"({"id":1,"answer":[null]})");
  const Address at = parseAddress(session.errors());
  ASSERT_NE(at.port, 0) << session.errors();
  EXPECT_EQ(get(at, "/api/device")->body, deviceState(false, false));

  // A memory warning empties the value cache: the next Read reads the file,
  // changed under the store in between.
  const std::string fileValue(1500, 'y');
  std::ofstream(storeFolder() / "0f5264038205edfb1ac05fbb0e8c5e94") << fileValue;  // md5("long")
  EXPECT_EQ(session.request(call(2, "read", R"([["long"]])")),
            R"({"id":2,"answer":[null,[["long",")" + longValue + R"("]]]})")
      << "served from the cache";
  EXPECT_EQ(post(at, "/api/device", R"({"change":"memoryWarning"})")->body,
            deviceState(false, false));
  EXPECT_EQ(session.request(call(3, "read", R"([["long"]])")),
            R"({"id":3,"answer":[null,[["long",")" + fileValue + R"("]]]})");

  // Locked: the file cannot be read once the cache is empty, nor the
  // manifest written; what the bridge unlocks the inspector shows.
  EXPECT_EQ(post(at, "/api/device", R"({"change":"lock"})")->body, deviceState(true, false));
  EXPECT_EQ(post(at, "/api/device", R"({"change":"memoryWarning"})")->body,
            deviceState(true, false));
  const std::string lockedRead = session.request(call(4, "read", R"([["long"]])"));
  EXPECT_TRUE(contains(lockedRead, R"(NSCocoaErrorDomain Code=257)")) << lockedRead;
  const std::string lockedWrite = session.request(call(5, "write", R"([[["b","2"]]])"));
  EXPECT_TRUE(contains(lockedWrite, R"(NSCocoaErrorDomain Code=513)")) << lockedWrite;
  EXPECT_EQ(session.request(R"({"id":6,"device":"unlock"})"), R"({"id":6,"answer":[]})");
  EXPECT_EQ(get(at, "/api/device")->body, deviceState(false, false));

  EXPECT_EQ(post(at, "/api/device", R"({"change":"fillDisk"})")->body, deviceState(false, true));
  const std::string fullWrite = session.request(call(7, "write", R"([[["c","3"]]])"));
  EXPECT_TRUE(contains(fullWrite, R"(NSCocoaErrorDomain Code=640)")) << fullWrite;
  EXPECT_EQ(post(at, "/api/device", R"({"change":"freeDisk"})")->body, deviceState(false, false));
  EXPECT_EQ(session.request(call(8, "write", R"([[["c","3"]]])")), R"({"id":8,"answer":[null]})");

  // A change the device does not know changes nothing.
  for (const char* body : {R"({"change":"sleep"})", R"({"change":1})", "{}", R"(["lock"])"}) {
    httplib::Result refused = post(at, "/api/device", body);
    ASSERT_TRUE(refused) << body;
    EXPECT_EQ(refused->status, 400) << body;
    EXPECT_EQ(refused->body, R"({"error":"\"change\" must be \"lock\", \"unlock\", \"fillDisk\", )"
                             R"(\"freeDisk\" or \"memoryWarning\""})")
        << body;
  }
  EXPECT_EQ(get(at, "/api/device")->body, deviceState(false, false));
  // The write refused while locked had no effect.
  EXPECT_EQ(session.request(call(9, "read", R"([["a","b","c"]])")),
            R"({"id":9,"answer":[null,[["a","1"],["b",null],["c","3"]]]})");
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// A lock from the inspector lands between two of the bridge's requests, never
// inside one: the writes queued before it are answered and on disk, the ones
// after it fail whole (each of their values meets the lock) and leave the
// manifest as it was.
TEST_F(InspectorCommandTest, ALockFromTheInspectorIsInOrderWithTheBridgesRequests) {
  StrivoraSession session(runInspectArguments());
  ASSERT_EQ(session.request(call(0, "listKeys", "[]")), R"({"id":0,"answer":[null,[]]})");
  const Address at = parseAddress(session.errors());
  ASSERT_NE(at.port, 0) << session.errors();
  // More than the bridge takes in at once (Bridge::kBacklogBytes), so that the
  // lock comes while the burst is still being served.
  constexpr int kBurst = 200;
  const std::string value(10000, 'v');
  const auto key = [](int i, char part) { return "k" + std::to_string(i) + part; };
  for (int i = 1; i <= kBurst; ++i) {
    session.send(call(i, "write",
                      R"([[[")" + key(i, 'a') + R"(",")" + value + R"("],[")" + key(i, 'b') +
                          R"(",")" + value + R"("]]])"));
  }
  EXPECT_EQ(post(at, "/api/device", R"({"change":"lock"})")->body, deviceState(true, false));
  session.send(call(kBurst + 1, "write", R"([[["after","1"]]])"));
  const std::string manifest = fileText(storeFolder() / "manifest.json");
  bool failed = false;
  for (int i = 1; i <= kBurst + 1; ++i) {
    const std::string line = session.readLine();
    const std::string id = R"({"id":)" + std::to_string(i) + ",";
    ASSERT_EQ(line.rfind(id, 0), 0u) << line;
    const bool saved = line == id + R"("answer":[null]})";
    EXPECT_FALSE(saved && failed) << "write " << i << " succeeded after one failed";
    failed = failed || !saved;
    if (i > kBurst) break;
    if (!saved) {
      EXPECT_TRUE(contains(line, "Code=513")) << line;
      for (char part : {'a', 'b'}) {
        EXPECT_TRUE(contains(line, R"(","key":")" + key(i, part) + "\"")) << line;
      }
    }
    for (char part : {'a', 'b'}) {
      EXPECT_EQ(contains(manifest, "\"" + key(i, part) + "\":"), saved)
          << "write " << i << ": " << manifest;
    }
  }
  EXPECT_TRUE(failed) << "the write sent after the lock was answered";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

TEST_F(InspectorCommandTest, StoreServeHasNoDevice) {
  StrivoraSession serve(storeServeArguments());
  const Address at = parseAddress(serve.readLine());
  ASSERT_NE(at.port, 0) << serve.errors();
  EXPECT_EQ(get(at, "/api/device")->body, R"({"available":false})");
  httplib::Result refused = post(at, "/api/device", R"({"change":"lock"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 404);
  EXPECT_TRUE(contains(refused->body, "only a `strivora run --inspect` session has one"))
      << refused->body;
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.finish(), 0) << serve.errors();
}

TEST_F(InspectorCommandTest, APortInUseIsAClearFailure) {
  httplib::Server holder;
  const int port = holder.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::vector<std::string> arguments = storeServeArguments();
  arguments.push_back("--port");
  arguments.push_back(std::to_string(port));
  ProcessResult result = runStrivora(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("cannot listen on 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace strivora::testing
