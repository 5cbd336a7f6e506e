/*
 * Guards the heap reserve with a process-wide flag that the first request spends, so later
 * requests do nothing.
 */
#include "host/heap_choice.h"

#include <filesystem>
#include <system_error>

#include "platform/base/huge_heap.h"

namespace strivora::host {

namespace {
bool allowed = false;
}  // namespace

void allowHugePageHeap() { allowed = true; }

void chooseHugePageHeap() {
  if (!allowed) return;
  allowed = false;
  platform::reserveHugePageHeap();
}

void chooseHugePageHeapFor(const platform::Path& manifest) {
  std::error_code failed;
  const std::uintmax_t bytes = std::filesystem::file_size(manifest, failed);
  // A manifest whose size cannot be read, a missing one included, reserves nothing.
  if (!failed && bytes >= kHugeHeapManifestBytes) chooseHugePageHeap();
}

}  // namespace strivora::host
