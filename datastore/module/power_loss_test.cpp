// Power-loss sweeps: a workload of every operation runs with the power going
// after each file call in turn; the store is then opened anew on what the
// disk kept. Every request answered with success before the power went must
// read back, every key holds a value it held at some point, and the store
// works on. The same runs with the process killed instead (the operating
// system keeps everything the process did) check the order of the steps
// apart from syncing.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "tests/support/sweep_rig.h"

namespace strivora::datastore {
namespace {

using platform::Crash;
using platform::list;
using testing::Answer;
using testing::kSweepKeys;
using testing::longObject;
using testing::longValue;
using testing::Request;
using testing::StoreState;
using testing::SweepRig;
using testing::valueIn;
using testing::Workload;

// The arguments of a call whose one argument is the list of `items`.
template <typename... Items>
std::string entries(Items&&... items) {
  return platform::toJson(list(list(std::forward<Items>(items)...)));
}

// Every kind of change, each answered before the next is asked: inline and
// long values written over each other, merges of both, removal, Clear and
// writes after it.
std::vector<Request> everyOperation() {
  return {
      {"write", entries(list("e", "E1"), list("c", longValue("c2")))},
      {"write", entries(list("d", longValue("d2")))},
      {"merge", entries(list("a", R"({"m":1})"), list("b", R"({"m":2})"))},
      {"write", entries(list("b", "short b"))},
      {"remove", entries("c", "e")},
      {"clear", "[]"},
      {"write", entries(list("a", R"({"n":7})"), list("d", longValue("d3")))},
      {"merge", entries(list("e", longObject("e2")), list("a", R"({"x":1})"))},
  };
}

std::vector<Workload> powerLossWorkloads() {
  std::vector<Workload> workloads(3);
  workloads[0].name = "store in place";
  workloads[0].inStore = testing::initialState();
  workloads[1].name = "store migrated from a legacy folder";
  workloads[1].inLegacy = testing::initialState();
  workloads[2].name = "no store yet";
  for (Workload& workload : workloads) workload.requests = everyOperation();
  return workloads;
}

class PowerLossTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::fprintf(stderr, "power-loss sweep: %d power-loss points, %d process-kill points tried\n",
                 powerLossPoints_, killPoints_);
  }

  // Runs `workload` with the power going after `calls` changing calls; false
  // once the workload ends before that.
  bool runUntilPowerGoes(const Workload& workload, const std::vector<StoreState>& states, int calls,
                         Crash crash) {
    const std::string where = workload.name +
                              (crash == Crash::kPowerLoss ? ", power lost" : ", killed") +
                              " after " + std::to_string(calls) + " calls";
    SweepRig rig;
    rig.preload(workload);
    rig.disk().losePowerAfter(calls);
    rig.store();               // the migration
    std::size_t answered = 0;  // requests answered with success before the power went
    bool inFlight = false;     // a request had started, with power, when it went
    for (const Request& request : workload.requests) {
      const bool startedWithPower = !rig.disk().powerLost();
      const Answer answer = rig.call(request.method, request.arguments);
      if (answer.powerWasOn) {
        EXPECT_TRUE(testing::succeeded(answer)) << where << ": " << request.method << " answered "
                                                << platform::toJson(answer.arguments);
        ++answered;
      } else if (startedWithPower) {
        inFlight = true;
      }
    }
    if (!rig.disk().powerLost()) return false;
    ++(crash == Crash::kPowerLoss ? powerLossPoints_ : killPoints_);
    rig.disk().restart(crash);
    rig.restartProcess();
    const SweepRig::Read read = rig.readAll();
    EXPECT_TRUE(read.errors.isNull()) << where << ": " << platform::toJson(read.errors);
    // The transit folder outlives the migration, and the next start copies it
    // again into a store folder that Clear removed (or was removing), unless
    // an operation made a new one first: the values from before come back.
    const auto isClear = [&](std::size_t request) {
      return request < workload.requests.size() && workload.requests[request].method == "clear";
    };
    const bool transitMayReturn =
        !workload.inLegacy.empty() &&
        ((answered > 0 && isClear(answered - 1)) || (inFlight && isClear(answered)));
    for (const std::string& key : kSweepKeys) {
      const std::string value = valueIn(read.values, key);
      const std::string last = valueIn(states[answered], key);
      const bool interrupted = inFlight && value == valueIn(states[answered + 1], key);
      const bool fromTransit = transitMayReturn && value == valueIn(states[0], key);
      EXPECT_TRUE(value == last || interrupted || fromTransit)
          << where << ", " << answered << " requests answered: " << key << " = "
          << value.substr(0, 40) << ", expected " << last.substr(0, 40);
    }
    rig.expectWorking(where);
    rig.expectManifestParses(where);
    return true;
  }

  static int powerLossPoints_;
  static int killPoints_;
};

int PowerLossTest::powerLossPoints_ = 0;
int PowerLossTest::killPoints_ = 0;

TEST_F(PowerLossTest, AnsweredWritesSurviveWhereverThePowerGoes) {
  for (const Workload& workload : powerLossWorkloads()) {
    const std::vector<StoreState> states = testing::referenceStates(workload);
    for (const Crash crash : {Crash::kPowerLoss, Crash::kProcessKill}) {
      for (int calls = 0; runUntilPowerGoes(workload, states, calls, crash); ++calls) {
      }
    }
  }
}

}  // namespace
}  // namespace strivora::datastore
