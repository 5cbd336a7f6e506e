// STRIVORA_SANITIZED_ALLOCATOR is defined where a sanitizer brings its own
// malloc and operator new: code that tunes or replaces the system's
// allocator leaves it alone there.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define STRIVORA_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STRIVORA_SANITIZED_ALLOCATOR 1
#endif
