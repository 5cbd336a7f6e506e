// Power-loss sweep of a group commit: a run of changes queued at once is
// committed with one manifest write, and the power goes after each file call
// in turn. A group answers only once its manifest is durable, so when the
// answers came with power, every change of the run reads back; when the
// power went first, every key holds a value it held at some point.
#include <gtest/gtest.h>

#include <future>

#include "platform/framework/module_dispatch.h"
#include "tests/support/sweep_rig.h"

namespace strivora::datastore {
namespace {

using platform::Crash;
using testing::longObject;
using testing::longValue;
using testing::Request;
using testing::StoreState;
using testing::SweepRig;
using testing::valueIn;
using testing::Workload;

std::string write(const std::string& key, const std::string& value) {
  return platform::toJson(platform::list(platform::list(platform::list(key, value))));
}

Workload groupWorkload() {
  Workload workload;
  workload.name = "a group of changes";
  workload.inStore = testing::initialState();
  workload.requests = {
      {"write", write("e", "E1")},
      {"write", write("c", longValue("c2"))},
      {"merge", write("a", R"({"m":1})")},
      {"write", write("d", "short d")},
      {"remove", R"([["b"]])"},
      {"merge", write("b", longObject("b2"))},
  };
  return workload;
}

// Queues every request behind a held queue, as a burst from the bridge
// arrives, and lets them run; answers whether each was answered while the
// power was on.
std::vector<bool> runAsOneBurst(SweepRig& rig, const std::vector<Request>& requests) {
  KeyValueStore& module = rig.store();
  std::vector<bool> poweredAnswers(requests.size(), false);
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  module.methodQueue().async([opened] { opened.wait(); });
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const platform::ParsedJson arguments = platform::parseJson(requests[i].arguments);
    EXPECT_TRUE(platform::dispatchCall(
        module, requests[i].method, arguments.value(),
        [&rig, &poweredAnswers, i](platform::Array) {
          poweredAnswers[i] = !rig.disk().powerLost();
        },
        [](std::string) {}));
  }
  gate.set_value();
  module.methodQueue().sync([] {});
  return poweredAnswers;
}

TEST(GroupPowerLossTest, AnAnsweredGroupSurvivesWhereverThePowerGoes) {
  const Workload workload = groupWorkload();
  const std::vector<StoreState> states = testing::referenceStates(workload);
  int points = 0;
  for (const Crash crash : {Crash::kPowerLoss, Crash::kProcessKill}) {
    for (int calls = 0;; ++calls) {
      const std::string where = std::string(crash == Crash::kPowerLoss ? "power lost" : "killed") +
                                " after " + std::to_string(calls) + " calls";
      SweepRig rig;
      rig.preload(workload);
      rig.store();
      rig.disk().losePowerAfter(calls);
      const std::vector<bool> powered = runAsOneBurst(rig, workload.requests);
      if (!rig.disk().powerLost()) break;
      ++points;
      const bool answered = std::find(powered.begin(), powered.end(), true) != powered.end();
      rig.disk().restart(crash);
      rig.restartProcess();
      const SweepRig::Read read = rig.readAll();
      EXPECT_TRUE(read.errors.isNull()) << where << ": " << platform::toJson(read.errors);
      for (const std::string& key : testing::kSweepKeys) {
        const std::string value = valueIn(read.values, key);
        if (answered) {
          EXPECT_EQ(value, valueIn(states.back(), key)) << where << ": " << key;
          continue;
        }
        const bool held = std::any_of(states.begin(), states.end(), [&](const StoreState& s) {
          return valueIn(s, key) == value;
        });
        EXPECT_TRUE(held) << where << ": " << key << " = " << value.substr(0, 40);
      }
      rig.expectWorking(where);
      rig.expectManifestParses(where);
    }
  }
  EXPECT_GT(points, 0) << "the power never went inside the group";
}

}  // namespace
}  // namespace strivora::datastore
