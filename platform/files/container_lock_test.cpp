/*
 * Checks the lock from inside one process and from a forked child, since a claim must exclude
 * both. The child tries to acquire the lock itself and hands the resulting state back as its exit
 * status.
 */
#include "platform/files/container_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fakes/temporary_folder.h"

namespace strivora::platform {
namespace {

namespace fs = std::filesystem;
using State = ContainerLock::State;

// Whether another process finds the container locked.
State stateSeenByAnotherProcess(const Path& container) {
  const pid_t child = ::fork();
  // _exit skips destructors and exit handlers, so the child does not delete the parent's temporary
  // folder. Its inherited copy of a held descriptor closes too, but the parent's keeps the lock.
  // The state fits the eight bits of an exit status.
  if (child == 0) _exit(static_cast<int>(ContainerLock::acquire(container).state()));
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<State>(WEXITSTATUS(status));
}

TEST(ContainerLockTest, OneHolderAtATimeAcrossProcessesAndWithinOne) {
  fakes::TemporaryFolder container;
  container.write("keep.txt", "x");
  {
    ContainerLock first = ContainerLock::acquire(container.path());
    ASSERT_EQ(first.state(), State::kHeld) << first.reason();
    // This second attempt opens the folder anew, so it conflicts even within one process; its
    // destruction must leave the first lock alone.
    EXPECT_EQ(ContainerLock::acquire(container.path()).state(), State::kBusy);
    EXPECT_EQ(stateSeenByAnotherProcess(container.path()), State::kBusy);
  }
  ContainerLock again = ContainerLock::acquire(container.path());
  EXPECT_EQ(again.state(), State::kHeld);
  EXPECT_EQ(stateSeenByAnotherProcess(container.path()), State::kBusy);

  // The folder must still list just the file written above.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(container.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"keep.txt"}) << "the lock added a file";
}

TEST(ContainerLockTest, MovingKeepsTheLockHeldUntilTheLastOwnerGoes) {
  fakes::TemporaryFolder container;
  std::optional<ContainerLock> owner;
  {
    ContainerLock taken = ContainerLock::acquire(container.path());
    // The emptied `taken` is destroyed at the end of the block and must not release the lock.
    owner.emplace(std::move(taken));
  }
  EXPECT_TRUE(owner->held());
  EXPECT_EQ(stateSeenByAnotherProcess(container.path()), State::kBusy);
  owner.reset();
  // The child really gets the lock here; it ends with the child.
  EXPECT_EQ(stateSeenByAnotherProcess(container.path()), State::kHeld);
}

TEST(ContainerLockTest, AMissingContainerOrAFileIsNoLock) {
  fakes::TemporaryFolder root;
  EXPECT_EQ(ContainerLock::acquire(root.path() / "missing").state(), State::kMissing);
  EXPECT_FALSE(fs::exists(root.path() / "missing")) << "nothing is created";
  // The path exists but is a file, so the result is kFailed with a reason, not kMissing.
  const ContainerLock onFile = ContainerLock::acquire(root.write("file", "x"));
  EXPECT_EQ(onFile.state(), State::kFailed);
  EXPECT_FALSE(onFile.reason().empty());
}

}  // namespace
}  // namespace strivora::platform
