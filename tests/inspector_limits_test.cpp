// The inspector against clients that do not play by the rules, over real
// HTTP with `strivora store serve` and `strivora run --inspect`: slow and
// many clients, bodies past the limit in every framing, requests that bend
// HTTP, and port options that are not decimal numbers.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "inspector_address.h"
#include "platform/base/json.h"
#include "raw_http.h"
#include "run_process.h"

namespace strivora::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The peak resident size of a running process, in bytes.
std::size_t peakResidentBytes(pid_t pid) {
  // The kernel's own high-water mark for the process, so one reading covers everything it has done
  // so far. The process must still exist when this is called; without a VmHWM line the result is
  // 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives the figure in kB after some padding: stoull skips the blanks and stops at
    // the unit, so "VmHWM:   2048 kB" becomes 2048 * 1024 = 2097152 bytes.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A port no one listens on right now.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zeroed address asks for port 0, so the kernel picks a port at bind; getsockname then
  // writes the chosen one back into `address`, in network byte order.
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  // Closed so that the process under test can bind the port itself; from here on nothing reserves
  // it.
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

// On the steady clock, so that setting the system time during a test cannot bend a time limit.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Gives each test a temporary container of its own, builds the two command lines against it, and
// sends requests either through httplib or byte by byte where the framing itself is under test.
class InspectorLimitsTest : public ::testing::Test {
 protected:
  InspectorLimitsTest() {
    char pattern[] = "/tmp/strivora-inspector-limits-XXXXXX";
    // mkdtemp replaces the X's in place, which is why `pattern` is a writable array and not a
    // pointer to a literal.
    root_ = mkdtemp(pattern);
    fs::create_directories(container() / "Documents");
  }
  // Runs after the test body's locals are destroyed, sessions included, so the folder outlives
  // them.
  ~InspectorLimitsTest() override { fs::remove_all(root_); }

  fs::path container() const { return root_ / "container"; }
  // The shared options come between "store" and the command: store({"serve", "--port", "0"}) gives
  // store --app ... --container ... serve --port 0.
  std::vector<std::string> store(std::vector<std::string> command) const {
    std::vector<std::string> arguments{"store", "--app",
                                       STRIVORA_SOURCE_DIR "/examples/Strivora.app", "--container",
                                       container().string()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
  }
  std::vector<std::string> run(std::vector<std::string> options) const {
    std::vector<std::string> arguments{"run", "--app", STRIVORA_SOURCE_DIR "/examples/Strivora.app",
                                       "--container", container().string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
  }

  // `store serve` started, with its address.
  std::unique_ptr<StrivoraSession> serve(Address& at) {
    auto session = std::make_unique<StrivoraSession>(store({"serve"}));
    // Waits for the first line of standard output, so the caller has a usable address without
    // sleeping.
    at = parseAddress(session->readLine());
    // EXPECT, because ASSERT can only leave a function that returns void; a test that cannot go on
    // without an address checks the port again itself.
    EXPECT_NE(at.port, 0) << session->errors();
    return session;
  }

  // One request with the token, answered (status) or not (0); how long it took in `seconds`.
  static int timedGet(const Address& at, double& seconds) {
    // Started before the client connects, so time spent waiting to be accepted counts too.
    const Clock::time_point start = Clock::now();
    httplib::Client client("127.0.0.1", at.port);
    // With both timeouts a server that stays silent gives 0 after some seconds instead of hanging
    // the test.
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    httplib::Result result = client.Get("/api/keys", {{"X-Inspector-Token", at.token}});
    seconds = secondsSince(start);
    return result ? result->status : 0;
  }

  // A request written by hand on a fresh connection, and what comes back.
  static std::string exchange(const Address& at, const std::string& request) {
    RawHttp http(at.port);
    http.send(request);
    return http.read();
  }

  // Ends after a header line, without the blank line that closes the head: the caller adds its own
  // headers and then the empty line, or leaves the head open.
  std::string head(const Address& at, const std::string& line) const {
    return line + "\r\nHost: 127.0.0.1:" + std::to_string(at.port) +
           "\r\nX-Inspector-Token: " + at.token + "\r\n";
  }

  fs::path root_;
};

// Clients that send a request line and then one header line every half
// second, as long as the server keeps them.
class SlowClients {
 public:
  SlowClients(int port, int count) {
    for (int i = 0; i < count; ++i) {
      clients_.push_back(std::make_unique<RawHttp>(port));
      clients_.back()->send("GET /api/keys HTTP/1.1\r\n");
    }
    // Started last, when every client is connected and has sent its request line; from then on
    // only this thread touches the clients until it is joined.
    thread_ = std::thread([this] {
      for (int line = 0; !done_; ++line) {
        // The result of send is ignored, so a client the server has cut off does not stop the
        // others.
        for (auto& client : clients_) client->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
        // The half second is slept in ten steps of 50 ms, so the destructor waits for about one
        // step, not for the whole pause.
        for (int i = 0; i < 10 && !done_; ++i) std::this_thread::sleep_for(milliseconds(50));
      }
    });
  }
  ~SlowClients() {
    // Set before the join, or the loop would never end; joined before the members go, since the
    // thread still uses the clients and destroying a joinable thread ends the program.
    done_ = true;
    thread_.join();
  }

 private:
  std::vector<std::unique_ptr<RawHttp>> clients_;
  // Written by the destructor and read by the sending thread without a lock.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(InspectorLimitsTest, SlowClientsHoldNeitherTheAnswersNorTheStop) {
  for (int count : {10, 30, 100}) {
    for (int stop : {SIGTERM, SIGINT}) {
      Address at;
      std::unique_ptr<StrivoraSession> served = serve(at);
      ASSERT_NE(at.port, 0);
      SlowClients slow(at.port, count);
      // Long enough for each client to send its first header line and, half a second later, a
      // second one.
      std::this_thread::sleep_for(milliseconds(700));
      for (int i = 0; i < 3; ++i) {
        double seconds = 0;
        EXPECT_EQ(timedGet(at, seconds), 200) << count << " slow clients";
        EXPECT_LT(seconds, 1.0) << count << " slow clients";
      }
      const Clock::time_point signalled = Clock::now();
      served->signal(stop);
      // `slow` is still alive here, so the exit happens with the connections open. Two seconds is
      // less than a trickling head is allowed to live, so a server that waited for the clients to
      // time out would fail.
      EXPECT_EQ(served->waitForExit(2000), 0) << count << " slow clients, signal " << stop;
      EXPECT_LT(secondsSince(signalled), 2.0);
    }
  }
  // The container's lock went with the process.
  EXPECT_EQ(runStrivora(store({"keys"})).status, 0);
}

TEST_F(InspectorLimitsTest, RunInspectEndsWithItsInputOrASignalWhileSlowClientsHangOn) {
  // 0 is no signal but stands for closing standard input, the ordinary end of a session.
  for (int stop : {0, SIGTERM}) {
    StrivoraSession session(run({"--inspect"}));
    // The answer shows that the session is up, and the inspector's address is written to standard
    // error before it, so errors() can be parsed next.
    EXPECT_EQ(session.request(R"({"id":1,"module":"KeyValueStore","method":"listKeys","args":[]})"),
              R"({"id":1,"answer":[null,[]]})");
    const Address at = parseAddress(session.errors());
    ASSERT_NE(at.port, 0) << session.errors();
    SlowClients slow(at.port, 30);
    std::this_thread::sleep_for(milliseconds(700));
    double seconds = 0;
    EXPECT_EQ(timedGet(at, seconds), 200);
    EXPECT_LT(seconds, 1.0);
    const Clock::time_point stopped = Clock::now();
    if (stop == 0) {
      session.closeInput();
    } else {
      session.signal(stop);
    }
    EXPECT_NE(session.waitForExit(2000), -1) << "stopped by " << (stop ? "SIGTERM" : "input end");
    EXPECT_LT(secondsSince(stopped), 2.0);
  }
  EXPECT_EQ(runStrivora(store({"keys"})).status, 0);
}

TEST_F(InspectorLimitsTest, AHeadThatTricklesInIsCutOffAfterAFewSeconds) {
  Address at;
  std::unique_ptr<StrivoraSession> served = serve(at);
  RawHttp slow(at.port);
  ASSERT_TRUE(slow.send("GET /api/keys HTTP/1.1\r\n"));
  const Clock::time_point start = Clock::now();
  // A header line goes out about every half second, so the connection is never idle for long: a
  // timeout on each single read would not end it, only a limit on the head as a whole. The 15
  // seconds keep the loop finite if no such limit works.
  while (slow.send("X-Slow: 1\r\n") && secondsSince(start) < 15) {
    slow.read(milliseconds(500));
    if (slow.ended()) break;
  }
  EXPECT_TRUE(slow.ended());
  // The lower bound matters as well: a client that is merely slow gets a few seconds before it is
  // cut off.
  EXPECT_GT(secondsSince(start), 3.0);
  EXPECT_LT(secondsSince(start), 8.0);
  // So is a body that stops coming.
  RawHttp stalled(at.port);
  // Declares 100 bytes and sends 6, then nothing more.
  stalled.send(head(at, "POST /api/write HTTP/1.1") + "Content-Length: 100\r\n\r\n{\"key\"");
  const Clock::time_point sent = Clock::now();
  stalled.read(milliseconds(15000));
  EXPECT_TRUE(stalled.ended());
  EXPECT_LT(secondsSince(sent), 8.0);
}

TEST_F(InspectorLimitsTest, PastTheBoundANewConnectionIsRefusedAtOnce) {
  Address at;
  std::unique_ptr<StrivoraSession> served = serve(at);
  std::vector<std::unique_ptr<RawHttp>> idle;
  // Connections that send nothing still take up places; these 128 fill them all.
  for (int i = 0; i < 128; ++i) idle.push_back(std::make_unique<RawHttp>(at.port));
  // Gives the server time to accept them, so that the next connection is the one past the bound.
  std::this_thread::sleep_for(milliseconds(300));
  const Clock::time_point start = Clock::now();
  RawHttp refused(at.port);
  // Nothing was sent on this connection: the 503 comes without waiting for a request.
  const std::string answer = refused.read(milliseconds(2000));
  EXPECT_EQ(statusOf(answer), 503) << answer;
  EXPECT_TRUE(refused.ended());
  EXPECT_LT(secondsSince(start), 1.0);
  // Closing one connection frees one place, and after a pause for the server to notice, a normal
  // request is served again.
  idle.pop_back();
  std::this_thread::sleep_for(milliseconds(300));
  double seconds = 0;
  EXPECT_EQ(timedGet(at, seconds), 200);
}

TEST_F(InspectorLimitsTest, ABodyPastTheLimitIsRefusedInEveryFramingWithBoundedMemory) {
  Address at;
  std::unique_ptr<StrivoraSession> served = serve(at);
  const std::size_t limit = 64 * 1024 * 1024;

  // 300 MiB in chunks of 1 MiB, no length declared.
  {
    RawHttp http(at.port);
    http.send(head(at, "POST /api/write HTTP/1.1") + "Transfer-Encoding: chunked\r\n\r\n");
    // The chunk size line is hexadecimal: 100000 is 1048576, the 1 MiB that follows.
    const std::string chunk = "100000\r\n" + std::string(1024 * 1024, 'x') + "\r\n";
    int sent = 0;
    while (sent < 300 && http.send(chunk)) ++sent;
    const std::string answer = http.read();
    EXPECT_EQ(statusOf(answer), 413) << answer;
    EXPECT_NE(bodyOf(answer).find("larger than the inspector takes"), std::string::npos);
    EXPECT_TRUE(http.ended());
    // send fails once the server has closed the connection, so a count below 300 shows that it
    // stopped reading early.
    EXPECT_LT(sent, 300) << "the whole body was read";
  }
  // A gzip body of 2 MB that inflates to 2 GiB is never inflated.
  {
    std::string member;
    // One gzip member of 1 MiB of zeros. Members may follow one another in a gzip stream, so 2048
    // copies inflate to 2 GiB without the test ever compressing that much.
    FILE* gzip = popen("head -c 1048576 /dev/zero | gzip -1 -c", "r");
    ASSERT_NE(gzip, nullptr);
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, gzip)) > 0;) member.append(buffer, n);
    pclose(gzip);
    std::string body;
    for (int i = 0; i < 2048; ++i) body += member;
    RawHttp http(at.port);
    // The declared length is the compressed size, well under the limit, so the 415 is due to the
    // encoding and not to the size.
    http.send(head(at, "POST /api/import HTTP/1.1") + "Content-Encoding: gzip\r\n" +
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    // The server may answer from the head alone and close, so whether this send succeeds is not
    // checked.
    http.send(body);
    const std::string answer = http.read();
    EXPECT_EQ(statusOf(answer), 415) << answer;
  }
  // A declared length past the limit is refused before its body comes.
  {
    RawHttp http(at.port);
    // Declares 1 GiB and sends no body at all, so an answer can only come from the header.
    http.send(head(at, "POST /api/write HTTP/1.1") + "Content-Length: 1073741824\r\n\r\n");
    const std::string answer = http.read();
    EXPECT_EQ(statusOf(answer), 413) << answer;
    EXPECT_TRUE(http.ended());
  }
  // 2 * 64 + 64 = 192 MiB: less than the 300 MiB of chunks and far less than the inflated 2 GiB,
  // so holding either in full would show. Taken while the server still runs and after all three
  // requests, as the peak covers them all.
  EXPECT_LT(peakResidentBytes(served->pid()), 2 * limit + 64 * 1024 * 1024);
  double seconds = 0;
  EXPECT_EQ(timedGet(at, seconds), 200);
}

// Each rule on its own, on a request that would be served without it; every
// answer is JSON.
TEST_F(InspectorLimitsTest, RequestsThatBendHttpAreRefused) {
  Address at;
  std::unique_ptr<StrivoraSession> served = serve(at);
  // Each on a connection of its own, which ends after the answer.
  const std::string host =
      "Host: 127.0.0.1:" + std::to_string(at.port) + "\r\nConnection: close\r\n";
  const std::string token = "X-Inspector-Token: " + at.token + "\r\n";
  const std::string write = R"({"key":"k","value":"v"})";
  // The write is 23 bytes. The case with the byte \xff swaps it for the v, so this length still
  // fits, and "23x" begins with the right number, so a parser that stops at the first non-digit
  // would accept it.
  const std::string length = "Content-Length: " + std::to_string(write.size()) + "\r\n";
  char size[16];
  // Chunk sizes are hexadecimal, so the 23 bytes are announced as 17.
  std::snprintf(size, sizeof size, "%zx", write.size());
  const std::string chunked =
      "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + write + "\r\n0\r\n\r\n";
  // A parser that keeps the last of two equal members would store the key evil, which the dump at
  // the end would show.
  const std::string repeated = R"({"key":"k","value":"v","key":"evil"})";
  struct Case {
    std::string what;
    std::string request;
    int status;
  };
  // The first two cases are the plain forms and must succeed; they show that the refusals below
  // come from the one thing each case changes.
  const Case cases[] = {
      {"a plain write", "POST /api/write HTTP/1.1\r\n" + host + token + length + "\r\n" + write,
       200},
      {"a chunked write", "POST /api/write HTTP/1.1\r\n" + host + token + chunked, 200},
      {"two Host headers",
       "GET /api/keys HTTP/1.1\r\n" + host + "Host: evil.example\r\n" + token + "\r\n", 400},
      {"the same Host twice", "GET /api/keys HTTP/1.1\r\n" + host + host + token + "\r\n", 400},
      {"two lengths",
       "POST /api/write HTTP/1.1\r\n" + host + token + length + "Content-Length: 5\r\n\r\n" + write,
       400},
      {"a length that is no number",
       "POST /api/write HTTP/1.1\r\n" + host + token + "Content-Length: 23x\r\n\r\n" + write, 400},
      {"a length and chunks", "POST /api/write HTTP/1.1\r\n" + host + token + length + chunked,
       400},
      {"another transfer coding",
       "POST /api/write HTTP/1.1\r\n" + host + token + "Transfer-Encoding: gzip\r\n" + length +
           "\r\n" + write,
       501},
      {"chunked after another coding",
       "POST /api/write HTTP/1.1\r\n" + host + token + "Transfer-Encoding: gzip, chunked\r\n\r\n",
       501},
      {"a compressed body",
       "POST /api/write HTTP/1.1\r\n" + host + token + "Content-Encoding: deflate\r\n" + length +
           "\r\n" + write,
       415},
      {"a badly chunked body",
       "POST /api/write HTTP/1.1\r\n" + host + token + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       400},
      {"a query that is not UTF-8", "GET /api/value?key=%ff HTTP/1.1\r\n" + host + token + "\r\n",
       400},
      {"a body that is not UTF-8",
       "POST /api/write HTTP/1.1\r\n" + host + token + length + "\r\n" + R"({"key":"k","value":")" +
           "\xff" + "\"}",
       400},
      {"a repeated member",
       "POST /api/write HTTP/1.1\r\n" + host + token +
           "Content-Length: " + std::to_string(repeated.size()) + "\r\n\r\n" + repeated,
       400},
      {"a GET with a body",
       "GET /api/keys HTTP/1.1\r\n" + host + token + "Content-Length: 2\r\n\r\n{}", 400},
  };
  for (const Case& c : cases) {
    const std::string answer = exchange(at, c.request);
    EXPECT_EQ(statusOf(answer), c.status) << c.what << ": " << answer;
    const platform::ParsedJson json = platform::parseJson(bodyOf(answer));
    EXPECT_TRUE(json && json.value().isObject()) << c.what << ": " << answer;
  }
  // The server must be gone before the dump, as it holds the container's lock while it runs.
  served->signal(SIGTERM);
  EXPECT_EQ(served->waitForExit(2000), 0);
  ProcessResult dumped = runStrivora(store({"dump"}));
  // Just the one pair from the two accepted writes: no refused request added a key or changed the
  // value.
  EXPECT_EQ(dumped.out, "{\"k\":\"v\"}\n") << dumped.err;
}

TEST_F(InspectorLimitsTest, PortsAreDecimalNumbersFrom0To65535) {
  // Forms that common number parsers let through, such as leading blanks, a sign, a hex prefix or
  // trailing letters, and 65536, the first number past the range.
  for (const std::string bad : {"", "0x50", "-1", "65536", "99999", " 80", "80a", "+80", "1e3"}) {
    ProcessResult served = runStrivora(store({"serve", "--port", bad}));
    // Status 2 is for a bad option; a valid port that cannot be listened on gives 1.
    EXPECT_EQ(served.status, 2) << "'" << bad << "': " << served.err;
    EXPECT_NE(served.err.find("a port is a decimal number from 0 to 65535"), std::string::npos)
        << served.err;
    EXPECT_EQ(served.out, "");
    ProcessResult ran = runStrivora(run({"--inspect", "--inspect-port", bad}));
    EXPECT_EQ(ran.status, 2) << "'" << bad << "'";
    EXPECT_NE(ran.err.find("a port is a decimal number from 0 to 65535"), std::string::npos)
        << ran.err;
  }
  // A free port, written with a leading zero, is that port, not an octal one.
  const int port = freePort();
  ASSERT_GT(port, 0);
  // With port 40000 the option is 040000, which read as octal would be 16384.
  StrivoraSession served(store({"serve", "--port", "0" + std::to_string(port)}));
  EXPECT_EQ(parseAddress(served.readLine()).port, port) << served.errors();
  served.signal(SIGTERM);
  EXPECT_EQ(served.waitForExit(2000), 0);
}

// Nothing of the container is touched before the port is had: no claim, no
// store folder, no take-over of an earlier build's folder.
TEST_F(InspectorLimitsTest, RunInspectTakesItsPortBeforeTheContainer) {
  const fs::path legacy = container() / "Documents" / "StrivoraLocalStore_V1";
  fs::create_directories(legacy);
  // The temporary stream is closed at the end of this statement, so the manifest is complete
  // before the process starts.
  std::ofstream(legacy / "manifest.json") << R"({"old":"1"})";
  httplib::Server holder;
  const int port = holder.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // A request waits on standard input, so a session that started in spite of the port would answer
  // it; the empty output below shows that none did.
  ProcessResult ran =
      runStrivora(run({"--inspect", "--inspect-port", std::to_string(port)}),
                  R"({"id":1,"module":"KeyValueStore","method":"listKeys","args":[]})"
                  "\n");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_NE(ran.err.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos)
      << ran.err;
  EXPECT_TRUE(fs::exists(legacy / "manifest.json"));
  // The store folder lies under Library, so its absence shows that no store was created.
  EXPECT_FALSE(fs::exists(container() / "Library"));

  // With standard error unwritable the address cannot be printed: no session.
  const std::string command =
      std::string("'") + STRIVORA_EXE +
      "' run --app '" STRIVORA_SOURCE_DIR "/examples/Strivora.app' --container '" +
      container().string() + "' --inspect </dev/null >/dev/null 2>/dev/full";
  // Run through the shell for its redirections: every write to /dev/full fails as if the disk were
  // full, and the empty input would let a session that did start end by itself.
  const int status = std::system(command.c_str());
  // std::system returns a wait status, from which the exit code can be taken only after a normal
  // exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace strivora::testing
