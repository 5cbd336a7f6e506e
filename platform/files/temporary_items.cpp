#include "platform/files/temporary_items.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace strivora::platform {
namespace {

// The number of open scopes, with the top bit set once an exit is asked for:
// one word, so that opening a scope and asking for the exit cannot cross.
constexpr std::uint32_t kExiting = std::uint32_t{1} << 31;
std::atomic<std::uint32_t> scopes{0};
std::atomic<int> exitStatus{0};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

TemporaryItemScope::TemporaryItemScope() {
  std::uint32_t seen = scopes.load();
  do {
    if (seen & kExiting) ::_exit(exitStatus.load());  // nothing is made yet
  } while (!scopes.compare_exchange_weak(seen, seen + 1));
}

TemporaryItemScope::~TemporaryItemScope() {
  if (scopes.fetch_sub(1) - 1 == kExiting) ::_exit(exitStatus.load());
}

void exitAfterTemporaryItems(int status) {
  exitStatus.store(status);
  if ((scopes.fetch_or(kExiting) & ~kExiting) == 0) ::_exit(status);
}

}  // namespace strivora::platform
