#include "platform/base/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace strivora::platform {
namespace {

// Many producers queue numbered tasks at once: each producer's tasks must run
// in its order, one at a time, all on the queue's thread.
TEST(SerialQueueTest, RunsTasksOneAtATimeInQueueOrder) {
  constexpr int kProducers = 8;
  constexpr int kTasks = 2000;
  std::vector<std::vector<int>> seen(kProducers);
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> offQueue{false};
  {
    SerialQueue queue("test.order");
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 0; i < kTasks; ++i) {
          queue.async([&, p, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            if (!queue.isCurrent()) offQueue = true;
            seen[p].push_back(i);  // unsynchronised on purpose: tasks are serial
            running.fetch_sub(1);
          });
        }
      });
    }
    for (std::thread& producer : producers) producer.join();
  }
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(offQueue);
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
  }
}

TEST(SerialQueueTest, SyncWaitsForEarlierTasksAndItsOwn) {
  SerialQueue queue("test.sync");
  std::vector<int> order;
  queue.async([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    order.push_back(1);
  });
  queue.sync([&] { order.push_back(2); });
  order.push_back(3);  // after sync returned, on this thread
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, SyncFromInsideATaskRunsInPlace) {
  SerialQueue queue("test.nested");
  std::vector<int> order;
  queue.sync([&] {
    order.push_back(1);
    queue.sync([&] { order.push_back(2); });
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A sync call on an idle queue runs its task on the calling thread, which is
// the queue's own meanwhile; the queue keeps no thread for it.
TEST(SerialQueueTest, SyncOnAnIdleQueueRunsOnTheCallingThread) {
  SerialQueue queue("test.in-place");
  std::thread::id ranOn;
  bool current = false;
  queue.sync([&] {
    ranOn = std::this_thread::get_id();
    current = queue.isCurrent();
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.isCurrent());
  // Another thread is not the queue's while the task runs here.
  queue.sync([&] { std::thread([&] { current = queue.isCurrent(); }).join(); });
  EXPECT_FALSE(current);
}

// A thread started before any task waits idle: tasks then run on it, in
// order, a sync on the idle queue still runs in place, and a queue whose
// thread never got a task still ends.
TEST(SerialQueueTest, AThreadStartedAheadRunsTheTasksQueuedLater) {
  { SerialQueue("test.started-idle").startThread(); }
  SerialQueue queue("test.started");
  queue.startThread();
  queue.startThread();  // once is enough; again changes nothing
  std::thread::id syncRanOn;
  queue.sync([&] { syncRanOn = std::this_thread::get_id(); });
  EXPECT_EQ(syncRanOn, std::this_thread::get_id());
  std::vector<int> order;
  std::thread::id first;
  std::thread::id second;
  queue.async([&] {
    first = std::this_thread::get_id();
    order.push_back(1);
  });
  queue.async([&] {
    second = std::this_thread::get_id();
    order.push_back(2);
  });
  queue.sync([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(first, second);
}

// A task queued while a sync call runs in place waits for it, and then runs
// on the queue's thread; one that was waiting makes sync wait its turn.
TEST(SerialQueueTest, TasksQueuedDuringAnInPlaceSyncRunAfterIt) {
  SerialQueue queue("test.hand-over");
  std::mutex mutex;
  std::vector<int> order;
  const auto note = [&](int step) {
    std::lock_guard lock(mutex);
    order.push_back(step);
  };
  queue.sync([&] {
    std::thread([&] { queue.async([&] { note(2); }); }).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    note(1);
  });
  queue.sync([&] { note(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A task takes the tasks of its own kind that wait directly behind it and
// runs their work itself; it stops at the first task of another kind, which
// runs in its turn, and a taken task does not run again.
TEST(SerialQueueTest, ATaskTakesTheLikeTasksWaitingDirectlyBehindIt) {
  SerialQueue queue("test.take");
  std::vector<std::string> order;
  struct Change {
    std::vector<std::string>* order;
    int number;
    void operator()() const { order->push_back("change " + std::to_string(number)); }
  };
  const auto isChange = [](const SerialQueue::Task& task) {
    return task.target<Change>() != nullptr;
  };
  std::promise<void> gate;
  queue.async([opened = gate.get_future().share()] { opened.wait(); });
  queue.async([&] {
    order.push_back("group");
    while (SerialQueue::Task next = queue.takeNext(isChange)) next();
  });
  for (int i = 0; i < 3; ++i) queue.async(Change{&order, i});
  queue.async([&] { order.push_back("read"); });
  queue.async(Change{&order, 3});
  gate.set_value();
  queue.sync([&] { EXPECT_FALSE(queue.takeNext(isChange)) << "nothing waits"; });
  EXPECT_EQ(order, (std::vector<std::string>{"group", "change 0", "change 1", "change 2", "read",
                                             "change 3"}));
}

TEST(SerialQueueTest, DestructionRunsWhatIsStillQueued) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> release{false};
  std::thread releaser;
  {
    SerialQueue queue("test.drain");
    // Hold the queue so that the rest is still queued when destruction starts.
    queue.async([&] {
      while (!release) std::this_thread::yield();
    });
    for (int i = 0; i < 100; ++i) queue.async([ran] { ++*ran; });
    // A task queued by a task during destruction runs too.
    queue.async([&queue, ran] { queue.async([ran] { ++*ran; }); });
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
  }
  releaser.join();
  EXPECT_EQ(*ran, 101);
}

TEST(SerialQueueTest, KeepsItsLabel) { EXPECT_EQ(SerialQueue("a.label").label(), "a.label"); }

}  // namespace
}  // namespace strivora::platform
