// When the process puts its heap on huge pages (platform/base/huge_heap.h).
// The reserve pays for itself when a command fills megabytes of fresh
// memory (a large store's launch, a session's bursts), but its first 2 MB
// page, zeroed by the kernel when first touched, is a tenth of a small
// store command's whole run. So the executable allows it, and each command
// asks for it once it knows what it is about to fill; in a process that
// never allowed it (tests, other hosts of this library) the heap stays as
// malloc makes it.
//
// Thread-safety: call from the main thread, before any other thread starts.
#pragma once

#include <cstdint>

#include "platform/base/path.h"

namespace strivora::host {

// From main, first thing: commands may reserve the heap.
void allowHugePageHeap();

// Reserves the heap on huge pages, once, when allowed.
void chooseHugePageHeap();

// The same, when the manifest at `manifest` holds at least
// kHugeHeapManifestBytes: a store command on a smaller store keeps the heap
// as it is.
inline constexpr std::uintmax_t kHugeHeapManifestBytes = std::uintmax_t{1} << 20;
void chooseHugePageHeapFor(const platform::Path& manifest);

}  // namespace strivora::host
