// Advice to the system for large buffers that are about to be filled: back
// them with huge pages where it offers them, so that filling megabytes costs
// a page fault per 2 MB rather than per 4 KB (on a virtual machine a fault is
// the dearest part of touching fresh memory). Only advice: where the system
// has none, or the buffer is small, nothing changes.
//
// Thread-safe (no state).
#pragma once

#include <cstddef>

namespace strivora::platform {

// The size of a huge page where the system has them (x86-64's 2 MB).
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Advises the whole 2 MB pages inside [data, data + size).
void adviseHugePages(void* data, std::size_t size);

}  // namespace strivora::platform
