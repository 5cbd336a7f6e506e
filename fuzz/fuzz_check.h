// Fuzzing only: the checks a fuzz target makes on what it observed. A failed
// check aborts, so that libFuzzer reports it like a crash and keeps the input.
// Safe to call from any thread.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace strivora::fuzz {

// Stops the run with `what` when `holds` is false.
inline void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace strivora::fuzz
