// The data the benchmarks store: keys, short values, the long value and the
// JSON objects of the merge workload, all made the same way on every run.
// Pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace strivora::bench {

inline constexpr std::array<std::size_t, 4> kStoreSizes = {100, 1000, 10000, 100000};
inline constexpr std::size_t kShortValueBytes = 64;
inline constexpr std::size_t kBatchEntries = 1000;
inline constexpr std::size_t kRandomReadKeys = 100;
inline constexpr std::size_t kLongValueBytes = 1 << 20;
inline constexpr std::size_t kStoredObjectBytes = 10 * 1024;
inline constexpr std::size_t kIncomingObjectBytes = 1024;

using Entry = std::pair<std::string, std::string>;

// "item-0000042": the key of the store's i-th entry.
std::string keyName(std::size_t index);

// A JSON object text of exactly kShortValueBytes bytes, as a script stores
// it; `generation` makes a rewrite differ from the value it replaces.
std::string shortValue(std::size_t index, std::size_t generation);

std::vector<std::string> storeKeys(std::size_t count);
std::vector<Entry> storeEntries(std::size_t count, std::size_t generation);

// `count` keys of a store of `storeSize` keys, drawn at random (fixed seed).
std::vector<std::string> randomKeys(std::size_t storeSize, std::size_t count, unsigned seed);

// kLongValueBytes of text with nothing that JSON escapes; values of
// different versions differ all through.
std::string longValue(std::size_t version);

// A JSON object of about `bytes` bytes whose members are named `prefix` and a
// number, each an object whose numbers depend on `version`.
std::string jsonObject(std::size_t bytes, const std::string& prefix, std::size_t version);

// The bytes of keys and values that a store of `count` entries holds.
std::size_t storedBytes(std::size_t count);

}  // namespace strivora::bench
