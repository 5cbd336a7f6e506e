#include "host/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <thread>

#include "platform/base/json.h"
#include "platform/framework/module_dispatch.h"

namespace strivora::host {
namespace {

using platform::ArgumentKind;
using platform::Array;
using platform::Callback;
using platform::Object;
using platform::Value;

// A module that answers with its arguments; "twice" answers two times;
// "gather" takes the calls of "gather" waiting behind it and answers them
// all after itself, as a group of changes is answered.
class EchoModule final : public platform::NativeModule {
 public:
  std::string moduleName() const override { return "Echo"; }
  platform::SerialQueue& methodQueue() override { return queue_; }
  const std::vector<platform::MethodSpec>& methods() const override {
    static const std::vector<platform::MethodSpec> kMethods = {
        {"echo", {ArgumentKind::kArray, ArgumentKind::kAny}}, {"twice", {}}, {"gather", {}}};
    return kMethods;
  }
  void invoke(std::string_view method, Array arguments, Callback callback) override {
    if (method == "twice") {
      callback({1});
      callback({2});
      return;
    }
    if (method == "gather") {
      std::vector<platform::TakenCall> taken;
      while (auto next = platform::takeNextCall(
                 *this, [](std::string_view name) { return name == "gather"; })) {
        taken.push_back(std::move(*next));
      }
      callback({"first"});
      for (platform::TakenCall& call : taken) call.callback({});
      return;
    }
    callback(arguments);
  }

 private:
  platform::SerialQueue queue_{"echo"};
};

// An output stream's buffer that keeps what each flush sent.
class FlushRecorder final : public std::stringbuf {
 public:
  std::vector<std::string> flushes;

 private:
  int sync() override {
    flushes.push_back(str());
    str("");
    return 0;
  }
};

class RecordingTarget final : public BridgeTarget {
 public:
  platform::NativeModule* module(std::string_view name) override {
    return name == "Echo" ? &echo : nullptr;
  }
  bool openURL(const std::string& url, const Object& options) override {
    urls.push_back(url + " " + platform::toJson(options));
    return url.rfind("yes:", 0) == 0;
  }
  void reload() override { ++reloads; }
  void changeDevice(DeviceChange change) override {
    devices.push_back({change, answered ? answered->str() : ""});
  }

  EchoModule echo;
  std::vector<std::string> urls;
  int reloads = 0;
  // Each device change with the answers given when it was made.
  std::vector<std::pair<DeviceChange, std::string>> devices;
  const std::ostringstream* answered = nullptr;
};

class BridgeTest : public ::testing::Test {
 protected:
  // Feeds the lines and returns every answer line, in order.
  std::string run(std::initializer_list<std::string_view> lines) {
    std::ostringstream out;
    Bridge bridge(target_, out);
    for (std::string_view line : lines) bridge.handleLine(line);
    bridge.drain();
    return out.str();
  }
  RecordingTarget target_;
};

TEST_F(BridgeTest, ModuleCallsAreAnsweredWithTheCallbacksArgumentsAndTheIdAsSent) {
  EXPECT_EQ(run({R"({"id":1,"module":"Echo","method":"echo","args":[[1,"a/b"],null]})",
                 R"({"id":"x","module":"Echo","method":"echo","args":[[],{"k":true}]})",
                 R"({"module":"Echo","method":"echo","args":[[],0]})"}),
            "{\"id\":1,\"answer\":[[1,\"a\\/b\"],null]}\n"
            "{\"id\":\"x\",\"answer\":[[],{\"k\":true}]}\n"
            "{\"id\":null,\"answer\":[[],0]}\n");
}

// The id goes back as its own text, in answers and in errors alike: numbers
// no double holds, -0, escapes and the spacing inside a structured id.
TEST_F(BridgeTest, IdsComeBackExactlyAsSent) {
  const char* ids[] = {
      "18446744073709551615",
      "-9223372036854775809",
      "123456789012345678901234567890",
      "-0",
      "1.50",
      "1e400",
      R"("a\/b\u00e9")",
      R"({"k": [1, 2.0]})",
      "null",
  };
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    const std::string sent(id);
    // The error is written at once, the module's answer from its queue after.
    EXPECT_EQ(run({R"({"module":"Echo","id":)" + sent + R"(,"method":"nope","args":[]})",
                   R"({"id":)" + sent + R"(,"module":"Echo","method":"echo","args":[[],0]})"}),
              R"({"id":)" + sent + R"(,"error":"unknown method \"nope\" of module \"Echo\""})" +
                  "\n" + R"({"id":)" + sent + R"(,"answer":[[],0]})" + "\n");
  }
  EXPECT_EQ(run({R"({"id":1,"id":2,"reload":true})"}),
            "{\"id\":null,\"error\":\"the request names \\\"id\\\" more than once; it was not "
            "run\"}\n")
      << "a repeated id is no id to answer under";
  EXPECT_EQ(run({"{ \"id\" :\t7 \r\n, \"reload\":true}"}), "{\"id\":7,\"answer\":[]}\n")
      << "the space around an id is not part of it";
}

TEST_F(BridgeTest, ALineThatCouldNotBeReadIsRefusedUnderANullId) {
  std::ostringstream out;
  Bridge bridge(target_, out);
  bridge.refuseLine("too long");
  bridge.handleLine(R"({"id":2,"module":"Echo","method":"twice","args":[]})");
  bridge.drain();
  EXPECT_EQ(out.str(), "{\"id\":null,\"error\":\"too long\"}\n{\"id\":2,\"answer\":[1]}\n");
}

TEST_F(BridgeTest, AbandonedCallsThatHaveNotBegunAreAnsweredWithAnError) {
  std::ostringstream out;
  Bridge bridge(target_, out);
  bridge.handleLine(R"({"id":1,"module":"Echo","method":"echo","args":[[],1]})");
  bridge.drain();
  std::promise<void> open;
  target_.echo.methodQueue().async([gate = open.get_future().share()] { gate.wait(); });
  bridge.handleLine(R"({"id":2,"module":"Echo","method":"echo","args":[[],2]})");
  bridge.abandonPending();
  bridge.handleLine(R"({"id":3,"module":"Echo","method":"echo","args":[[],3]})");
  open.set_value();
  bridge.drain();
  EXPECT_EQ(out.str(),
            "{\"id\":1,\"answer\":[[],1]}\n"
            "{\"id\":2,\"error\":\"the host stopped before echo began; it was not made\"}\n"
            "{\"id\":3,\"error\":\"the host stopped before echo began; it was not made\"}\n");
}

// A burst of requests the module has not answered yet holds the bridge
// back from reading more once their bytes reach the bound, so a slow module
// never has a whole burst parsed and waiting at once. A request larger than
// the bound still goes through when nothing else waits.
TEST_F(BridgeTest, UnansweredRequestsHoldBackTheNextOnceTheyReachTheBound) {
  std::ostringstream out;
  constexpr std::size_t kBound = 64;
  Bridge bridge(target_, out, kBound);
  const std::string large =
      R"({"id":1,"module":"Echo","method":"echo","args":[[")" + std::string(100, 'x') + R"("],0]})";
  const std::string small = R"({"id":2,"module":"Echo","method":"echo","args":[[],0]})";
  std::promise<void> open;
  target_.echo.methodQueue().async([gate = open.get_future().share()] { gate.wait(); });
  bridge.handleLine(large);  // nothing waits yet: taken although larger than the bound
  std::promise<void> taken;
  std::thread reader([&] {
    bridge.handleLine(small);
    taken.set_value();
  });
  std::future<void> smallTaken = taken.get_future();
  EXPECT_EQ(smallTaken.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the second request was taken while the first one's bytes were still held";
  open.set_value();  // the module answers the first; its bytes are given back
  smallTaken.wait();
  reader.join();
  bridge.drain();
  EXPECT_EQ(out.str(), "{\"id\":1,\"answer\":[[\"" + std::string(100, 'x') +
                           "\"],0]}\n{\"id\":2,\"answer\":[[],0]}\n");
}

TEST_F(BridgeTest, EveryMalformedLineGetsOneErrorAndTheNextLineIsServed) {
  struct Case {
    const char* line;
    const char* answer;
  };
  const Case cases[] = {
      {"not json", R"({"id":null,"error":"the line is not JSON)"},
      {"[1,2]", R"({"id":null,"error":"a request must be a JSON object"})"},
      {R"({"id":2})", R"({"id":2,"error":"a request names)"},
      {R"({"id":3,"module":"Nope","method":"x","args":[]})",
       R"({"id":3,"error":"unknown module \"Nope\""})"},
      {R"({"id":4,"module":5})", R"({"id":4,"error":"\"module\" must be text"})"},
      {R"({"id":5,"module":"Echo","method":"nope","args":[]})",
       R"({"id":5,"error":"unknown method \"nope\" of module \"Echo\""})"},
      {R"({"id":6,"module":"Echo","method":"echo","args":{}})",
       R"({"id":6,"error":"\"args\" must be a list"})"},
      {R"({"id":7,"module":"Echo","method":"echo"})",
       R"({"id":7,"error":"\"args\" must be a list"})"},
      {R"({"id":8,"module":"Echo","method":"echo","args":[[]]})",
       R"({"id":8,"error":"echo takes 2 argument(s), got 1"})"},
      {R"({"id":9,"module":"Echo","method":"echo","args":["keys",1]})",
       R"({"id":9,"error":"argument 1 of echo must be a list"})"},
      {R"({"id":10,"openURL":5})", R"({"id":10,"error":"\"openURL\" must be text"})"},
      {R"({"id":11,"reload":false})", R"({"id":11,"error":"a request names)"},
      // Ambiguous lines run nothing: a name given twice, at the top level
      // only, however it is written, and more than one kind of request.
      {R"({"id":12,"module":"Echo","method":"twice","method":"echo","args":[]})",
       R"({"id":12,"error":"the request names \"method\" more than once; it was not run"})"},
      {R"({"id":13,"module":"Echo","method":"twice","args":[],"\u0061rgs":[]})",
       R"({"id":13,"error":"the request names \"args\" more than once; it was not run"})"},
      {R"({"module":"Echo","module":"Echo","id":14,"method":"twice","args":[]})",
       R"({"id":14,"error":"the request names \"module\" more than once; it was not run"})"},
      {R"({"id":15,"openURL":"yes:x","module":"Echo","method":"twice","args":[]})",
       R"({"id":15,"error":"a request names only one of \"module\", \"openURL\", \"reload\")"},
      {R"({"id":16,"reload":true,"module":"Echo","method":"twice","args":[]})",
       R"({"id":16,"error":"a request names only one of)"},
      {R"({"id":17,"reload":true,"openURL":"yes:x"})",
       R"({"id":17,"error":"a request names only one of)"},
      {R"({"id":18,"device":{},"openURL":"yes:x"})",
       R"({"id":18,"error":"a request names only one of)"},
      {R"({"id":19,"module":"Echo","method":"twice","args":[],"x":1,"x":2)",
       R"({"id":null,"error":"the line is not JSON)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string answer =
        run({c.line, R"({"id":"next","module":"Echo","method":"twice","args":[]})"});
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 2)
        << "one answer each, callbacks once";
    EXPECT_NE(answer.find("{\"id\":\"next\",\"answer\":[1]}\n"), std::string::npos) << answer;
  }
  EXPECT_EQ(run({"", "   ", "\t \r"}), "") << "blank lines are no requests";
  EXPECT_EQ(run({R"({"id":20,"module":"Echo","method":"echo","args":[[],{"k":1,"k":2}]})"}),
            "{\"id\":20,\"answer\":[[],{\"k\":2}]}\n")
      << "a name repeated deeper down is the value's own affair";
  EXPECT_TRUE(target_.urls.empty()) << "an ambiguous line opens no URL";
  EXPECT_EQ(target_.reloads, 0) << "nor reloads";
}

// Each answer goes out as soon as its call's run ends, and the answers of
// calls that one call took and answered leave together, at its end.
TEST_F(BridgeTest, AnswersAreFlushedOneByOneAndAGroupsTogether) {
  FlushRecorder recorder;
  std::ostream out(&recorder);
  Bridge bridge(target_, out);
  bridge.handleLine(R"({"id":1,"module":"Echo","method":"echo","args":[[],1]})");
  bridge.drain();
  std::promise<void> gate;
  target_.echo.methodQueue().async([opened = gate.get_future().share()] { opened.wait(); });
  for (const char* line : {R"({"id":2,"module":"Echo","method":"gather","args":[]})",
                           R"({"id":3,"module":"Echo","method":"gather","args":[]})",
                           R"({"id":4,"module":"Echo","method":"gather","args":[]})"}) {
    bridge.handleLine(line);
  }
  gate.set_value();
  bridge.drain();
  bridge.handleLine(R"({"id":5,"openURL":"no://b"})");
  EXPECT_EQ(recorder.flushes,
            (std::vector<std::string>{"{\"id\":1,\"answer\":[[],1]}\n",
                                      "{\"id\":2,\"answer\":[\"first\"]}\n"
                                      "{\"id\":3,\"answer\":[]}\n{\"id\":4,\"answer\":[]}\n",
                                      "{\"id\":5,\"answer\":[false]}\n"}));
}

TEST_F(BridgeTest, OpenURLAnswersWhatTheShellReturned) {
  EXPECT_EQ(
      run({R"({"id":1,"openURL":"yes://a","options":{"o":1}})", R"({"id":2,"openURL":"no://b"})"}),
      "{\"id\":1,\"answer\":[true]}\n{\"id\":2,\"answer\":[false]}\n");
  EXPECT_EQ(target_.urls, (std::vector<std::string>{"yes://a {\"o\":1}", "no://b {}"}));
}

TEST_F(BridgeTest, ReloadIsAnsweredAfterEveryEarlierCall) {
  const std::string answer = run(
      {R"({"id":1,"module":"Echo","method":"echo","args":[[],1]})", R"({"id":2,"reload":true})"});
  EXPECT_EQ(answer, "{\"id\":1,\"answer\":[[],1]}\n{\"id\":2,\"answer\":[]}\n");
  EXPECT_EQ(target_.reloads, 1);
}

// A device change is made only once every earlier call has been answered,
// and is answered once it holds; a value that names no change is refused
// with the names there are, and changes nothing.
TEST_F(BridgeTest, ADeviceChangeIsMadeAfterEveryEarlierCallAndAnsweredOnceMade) {
  std::ostringstream out;
  target_.answered = &out;
  Bridge bridge(target_, out);
  for (const char* line :
       {R"({"id":1,"module":"Echo","method":"echo","args":[[],1]})", R"({"id":2,"device":"lock"})",
        R"({"id":3,"module":"Echo","method":"echo","args":[[],3]})",
        R"({"id":4,"device":"memoryWarning"})", R"({"id":5,"device":"reboot"})",
        R"({"id":6,"device":true})"}) {
    bridge.handleLine(line);
  }
  bridge.drain();
  const std::string one = "{\"id\":1,\"answer\":[[],1]}\n";
  const std::string three = "{\"id\":3,\"answer\":[[],3]}\n";
  const std::string refused =
      R"("error":"\"device\" must be \"lock\", \"unlock\", \"fillDisk\", \"freeDisk\" or )"
      R"(\"memoryWarning\""})";
  EXPECT_EQ(out.str(), one + "{\"id\":2,\"answer\":[]}\n" + three + "{\"id\":4,\"answer\":[]}\n" +
                           "{\"id\":5," + refused + "\n{\"id\":6," + refused + "\n");
  using Made = std::pair<DeviceChange, std::string>;
  EXPECT_EQ(target_.devices, (std::vector<Made>{{DeviceChange::kLock, one},
                                                {DeviceChange::kMemoryWarning,
                                                 one + "{\"id\":2,\"answer\":[]}\n" + three}}));
}

}  // namespace
}  // namespace strivora::host
