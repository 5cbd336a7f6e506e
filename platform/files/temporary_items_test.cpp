#include "platform/files/temporary_items.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace strivora::platform {
namespace {

// Runs `body` in a child process; answers its exit status, or -1 when it
// ended otherwise.
int exitStatusOf(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);  // the body did not end the process
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(TemporaryItemsTest, TheExitComesAtOnceOrAsTheLastOpenScopeCloses) {
  EXPECT_EQ(exitStatusOf([] { exitAfterTemporaryItems(3); }), 3);
  // Asked for inside a scope: not before the scope's item is done with.
  EXPECT_EQ(exitStatusOf([] {
              {
                const TemporaryItemScope outer;
                {
                  const TemporaryItemScope inner;
                  exitAfterTemporaryItems(4);
                }
                ::_exit(10);  // the inner scope closed: still running
              }
            }),
            10);
  EXPECT_EQ(exitStatusOf([] {
              {
                const TemporaryItemScope scope;
                exitAfterTemporaryItems(5);
              }
              ::_exit(11);  // never reached
            }),
            5);
  // A scope opened after the request ends the process before its item.
  EXPECT_EQ(exitStatusOf([] {
              {
                const TemporaryItemScope held;
                exitAfterTemporaryItems(6);
                std::thread([] {
                  const TemporaryItemScope late;
                  ::_exit(12);  // never reached
                }).join();
              }
            }),
            6);
}

}  // namespace
}  // namespace strivora::platform
