// The program's allocation of large blocks: every allocation through
// operator new of kLargeBlockSize or more gets memory of its own on huge
// pages (see platform/base/large_blocks.h), so that a manifest of megabytes
// read into a string, the manifest's index, and long request lines and
// answers cost a page fault per 2 MB as they are filled, not one per 4 KB.
// Smaller allocations, and any block the table has no room for, go to
// malloc as before.
//
// Only the executable defines these: tests and the benchmark allocate as
// usual. Sanitizer builds keep the sanitizers' own allocators.
#include <cstdlib>
#include <new>

#include "platform/base/large_blocks.h"
#include "platform/base/sanitized_allocator.h"

#ifndef STRIVORA_SANITIZED_ALLOCATOR

namespace {

void* allocate(std::size_t size) {
  if (size >= strivora::platform::kLargeBlockSize) {
    if (void* block = strivora::platform::allocateLargeBlock(size)) return block;
  }
  for (;;) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void release(void* memory) noexcept {
  if (strivora::platform::mayBeLargeBlock(memory) && strivora::platform::freeLargeBlock(memory)) {
    return;
  }
  std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }

#endif
