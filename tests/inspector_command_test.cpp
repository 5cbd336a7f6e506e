// The inspector as the two commands serve it, over real HTTP: `strivora store
// serve` for a container at rest, `strivora run --inspect` beside a session.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "run_process.h"

namespace strivora::testing {
namespace {

namespace fs = std::filesystem;

// Where an inspector listens, from its printed address.
struct Address {
  int port = 0;
  std::string token;
};

Address parseAddress(const std::string& text) {
  static const std::regex kAddress(R"(http://127\.0\.0\.1:([0-9]+)/#token=([0-9a-f]{64}))");
  std::smatch match;
  if (!std::regex_search(text, match, kAddress)) return {};
  return {std::stoi(match[1]), match[2]};
}

class InspectorCommandTest : public ::testing::Test {
 protected:
  InspectorCommandTest() {
    char pattern[] = "/tmp/strivora-inspector-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(container() / "Documents");
  }
  ~InspectorCommandTest() override { fs::remove_all(root_); }

  fs::path container() const { return root_ / "container"; }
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
    std::vector<std::string> arguments{"store"};
    for (const std::string& a : appArguments()) arguments.push_back(a);
    arguments.push_back("serve");
    StrivoraSession serve(arguments);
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
  std::vector<std::string> arguments{"run"};
  for (const std::string& a : appArguments()) arguments.push_back(a);
  arguments.push_back("--inspect");
  StrivoraSession session(arguments);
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

TEST_F(InspectorCommandTest, APortInUseIsAClearFailure) {
  httplib::Server holder;
  const int port = holder.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::vector<std::string> arguments{"store"};
  for (const std::string& a : appArguments()) arguments.push_back(a);
  for (const char* a : {"serve", "--port"}) arguments.push_back(a);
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
