#include "platform/framework/module_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/json.h"

namespace strivora::platform {
namespace {

// A module whose methods misbehave on purpose: "echo" answers its arguments,
// "twice" calls back twice, "never" drops its callback, "later" keeps it and
// answers from another thread once the test says so; "gather" takes the
// calls of "gather" waiting behind it and answers how many it took, then
// each of them with "taken".
class UnrulyModule final : public NativeModule {
 public:
  std::string moduleName() const override { return "Unruly"; }
  SerialQueue& methodQueue() override { return queue_; }
  const std::vector<MethodSpec>& methods() const override {
    static const std::vector<MethodSpec> kMethods = {
        {"echo", {ArgumentKind::kArray, ArgumentKind::kAny}},
        {"twice", {}},
        {"never", {}},
        {"later", {}},
        {"gather", {}}};
    return kMethods;
  }
  void invoke(std::string_view method, Array arguments, Callback callback) override {
    if (method == "echo") return callback(arguments);
    if (method == "twice") {
      callback({1});
      callback({2});
      return;
    }
    if (method == "later") kept_ = std::move(callback);
    if (method == "gather") gather(callback);
  }
  void gather(const Callback& callback) {
    std::vector<TakenCall> taken;
    while (std::optional<TakenCall> next =
               takeNextCall(*this, [](std::string_view method) { return method == "gather"; })) {
      taken.push_back(std::move(*next));
    }
    callback({static_cast<double>(taken.size())});
    for (TakenCall& call : taken) call.callback({"taken"});
  }
  void answerLater() {
    queue_.sync([] {});
    std::thread([callback = std::move(kept_)] { callback({"late"}); }).join();
  }

 private:
  Callback kept_;
  // Declared after kept_ and so destroyed before it, as tasks on this queue write to kept_.
  SerialQueue queue_{"test.unruly"};
};

// What one call came to: each answer and each failure, in order.
struct Outcome {
  bool queued = false;
  std::vector<std::string> events;
};

Outcome call(UnrulyModule& module, std::string_view method, Value arguments) {
  Outcome outcome;
  outcome.queued = dispatchCall(
      module, method, std::move(arguments),
      [&outcome](Array answer) { outcome.events.push_back("answer " + toJson(Value(answer))); },
      [&outcome](std::string why) { outcome.events.push_back("failed: " + why); });
  // The queue runs its tasks in order, so this returns only after the call above has been run.
  module.methodQueue().sync([] {});
  return outcome;
}

TEST(ModuleDispatchTest, CallsThatCannotBeMadeFailAtOnceAndQueueNothing) {
  struct Case {
    std::string method;
    Value arguments;
    std::string why;
  };
  // The checks go from name to list to count to kind, and the first that fails gives the message.
  // list(1, 2) has the right count for echo, so it gets as far as the kinds, where 1 is not a
  // list; positions are counted from one in the text.
  const Case cases[] = {
      {"missing", Value(Array{}), R"(unknown method "missing" of module "Unruly")"},
      {"echo", Value(), R"("args" must be a list)"},
      {"echo", Value("text"), R"("args" must be a list)"},
      {"echo", Value(list(Array{})), "echo takes 2 argument(s), got 1"},
      {"echo", Value(list(1, 2)), "argument 1 of echo must be a list"},
      {"twice", Value(list(1)), "twice takes 0 argument(s), got 1"},
  };
  for (const Case& c : cases) {
    UnrulyModule module;
    const Outcome outcome = call(module, c.method, c.arguments);
    EXPECT_FALSE(outcome.queued) << c.method;
    EXPECT_EQ(outcome.events, std::vector<std::string>{"failed: " + c.why}) << c.method;
  }
}

TEST(ModuleDispatchTest, EveryQueuedCallIsAnsweredExactlyOnce) {
  struct Case {
    std::string method;
    Value arguments;
    std::string event;
  };
  // "twice" shows that the first answer wins and the second is dropped. "never" gets its failure
  // when the last copy of the callback is gone, with the method's name in front.
  const Case cases[] = {
      {"echo", Value(list(Array{}, 7)), "answer [[],7]"},
      {"twice", Value(Array{}), "answer [1]"},
      {"never", Value(Array{}), "failed: never ended without an answer"},
  };
  for (const Case& c : cases) {
    UnrulyModule module;
    const Outcome outcome = call(module, c.method, c.arguments);
    EXPECT_TRUE(outcome.queued) << c.method;
    EXPECT_EQ(outcome.events, std::vector<std::string>{c.event}) << c.method;
  }
}

TEST(ModuleDispatchTest, ACallbackKeptForLaterAnswersWhenItIsCalled) {
  UnrulyModule module;
  Outcome outcome = call(module, "later", Value(Array{}));
  // invoke() has returned by now, but the copy in kept_ keeps the call open, so it has not been
  // failed.
  EXPECT_TRUE(outcome.events.empty());
  module.answerLater();
  EXPECT_EQ(outcome.events, std::vector<std::string>{R"(answer ["late"])"});
}

// A call that is queued behind a busy one is dropped, answered as failed,
// once the host raises the flag; the busy one finishes and answers.
TEST(ModuleDispatchTest, CallsNotBegunWhenTheHostStopsFailInsteadOfRunning) {
  UnrulyModule module;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> events;
  const auto record = [&events](std::string_view label) {
    return std::make_pair(
        [&events, label](Array answer) {
          events.push_back(std::string(label) + " answer " + toJson(Value(answer)));
        },
        [&events, label](std::string why) {
          events.push_back(std::string(label) + " failed: " + why);
        });
  };
  std::promise<void> busy;
  std::promise<void> release;
  module.methodQueue().async([&] {
    busy.set_value();
    release.get_future().wait();
  });
  // From here on the blocking task is known to be running, so the calls below can only wait behind
  // it.
  busy.get_future().wait();
  auto [answeredA, failedA] = record("a");
  ASSERT_TRUE(dispatchCall(module, "echo", Value(list(Array{}, 1)), answeredA, failedA, cancelled));
  // Raised before the release, so the flag is already up when call "a" reaches its turn.
  cancelled->store(true);
  release.set_value();
  auto [answeredB, failedB] = record("b");
  // Still accepted although the flag is up: the flag is read on the queue when the call's turn
  // comes, not when it is queued.
  ASSERT_TRUE(dispatchCall(module, "echo", Value(list(Array{}, 2)), answeredB, failedB, cancelled));
  module.methodQueue().sync([] {});
  EXPECT_EQ(events, (std::vector<std::string>{
                        "a failed: the host stopped before echo began; it was not made",
                        "b failed: the host stopped before echo began; it was not made"}));
  EXPECT_EQ(call(module, "echo", Value(list(Array{}, 3))).events,
            std::vector<std::string>{"answer [[],3]"})
      << "calls without the flag are made";
}

// A call takes the calls of its kind waiting directly behind it, and their
// answers end with its run: each answer first, then the end of each, so that
// a caller can send them in one write. An answer given after its call's run
// ends at once.
TEST(ModuleDispatchTest, ACallTakesLikeCallsBehindItAndTheirAnswersEndWithItsRun) {
  UnrulyModule module;
  std::promise<void> release;
  module.methodQueue().async([opened = release.get_future().share()] { opened.wait(); });
  std::vector<std::string> events;
  const auto record = [&events](Array answer) { events.push_back(toJson(Value(answer))); };
  const auto fail = [&events](std::string why) { events.push_back(why); };
  const auto ended = [&events] { events.push_back("ended"); };
  for (const char* method : {"gather", "gather", "gather", "echo", "gather", "later"}) {
    const Value arguments =
        std::string_view(method) == "echo" ? Value(Array{Value(Array{}), 0}) : Value(Array{});
    EXPECT_TRUE(dispatchCall(module, method, arguments, record, fail, nullptr, ended));
  }
  release.set_value();
  module.methodQueue().sync([] {});
  EXPECT_EQ(events,
            (std::vector<std::string>{"[2]", R"(["taken"])", R"(["taken"])", "ended", "ended",
                                      "ended", "[[],0]", "ended", "[0]", "ended"}));
  events.clear();
  module.answerLater();
  EXPECT_EQ(events, (std::vector<std::string>{R"(["late"])", "ended"}));
}

}  // namespace
}  // namespace strivora::platform
