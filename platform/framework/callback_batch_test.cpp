/*
 * Checks when steps given to CallbackBatch::atEnd run: at once with no batch open on the thread,
 * otherwise when the outermost batch closes, once per owner.
 */
#include "platform/framework/callback_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace strivora::platform {
namespace {

TEST(CallbackBatchTest, StepsWaitForTheOutermostBatchAndRunOnceAnOwner) {
  std::string ran;
  // Owners are told apart by address, so the equal values of these two do not matter.
  const int first = 0;
  const int second = 0;
  CallbackBatch::atEnd(&first, [&] { ran += "now "; });
  EXPECT_EQ(ran, "now ") << "with no batch open a step runs at once";
  ran.clear();
  {
    const CallbackBatch outer;
    CallbackBatch::atEnd(&first, [&] { ran += "a"; });
    {
      const CallbackBatch inner;
      CallbackBatch::atEnd(&second, [&] { ran += "b"; });
      // Dropped, since the outer batch already holds a step for &first.
      CallbackBatch::atEnd(&first, [&] { ran += "again"; });
    }
    EXPECT_EQ(ran, "") << "an inner batch leaves its steps to the outer one";
    // Another thread has no batch open: its steps run at once.
    std::thread([&] { CallbackBatch::atEnd(&second, [&] { ran += "other "; }); }).join();
    EXPECT_EQ(ran, "other ");
  }
  EXPECT_EQ(ran, "other ab");
}

TEST(CallbackBatchTest, AStepGivenWhileTheBatchClosesRunsAtOnce) {
  std::string ran;
  const int owner = 0;
  {
    const CallbackBatch batch;
    CallbackBatch::atEnd(&owner, [&] {
      ran += "first ";
      // The destructor clears the thread's open batch before it runs the steps, so this one is not
      // held, even under the same owner.
      CallbackBatch::atEnd(&owner, [&] { ran += "then"; });
    });
  }
  EXPECT_EQ(ran, "first then");
}

}  // namespace
}  // namespace strivora::platform
