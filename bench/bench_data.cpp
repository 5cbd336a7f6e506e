/*
 * Builds the benchmark data from plain indexes, with no state kept between calls. storeKeys,
 * storeEntries, randomKeys and storedBytes all name keys through keyName, so a key drawn for a
 * read exists in a store filled with at least storeSize entries.
 */
#include "bench/bench_data.h"

#include <cstdio>
#include <random>

namespace strivora::bench {

std::string keyName(std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "item-%07zu", index);
  return name;
}

std::string shortValue(std::size_t index, std::size_t generation) {
  char head[64];
  const int length =
      std::snprintf(head, sizeof head, "{\"id\":%zu,\"rev\":%zu,\"title\":\"", index, generation);
  std::string value(head, static_cast<std::size_t>(length));
  // Pads with x to 62 bytes, then the closing quote and brace make 64. The head takes 23 bytes
  // plus the digits of both numbers: for index 0 and generation 0 it is 25 bytes, so 37 x's
  // follow.
  value.resize(kShortValueBytes - 2, 'x');
  value += "\"}";
  return value;
}

std::vector<std::string> storeKeys(std::size_t count) {
  std::vector<std::string> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) keys.push_back(keyName(i));
  return keys;
}

std::vector<Entry> storeEntries(std::size_t count, std::size_t generation) {
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    entries.emplace_back(keyName(i), shortValue(i, generation));
  return entries;
}

std::vector<std::string> randomKeys(std::size_t storeSize, std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  // Both bounds are inclusive, so storeSize must be at least 1: with 0 the subtraction wraps round
  // to the largest size_t. The same key may be drawn more than once.
  std::uniform_int_distribution<std::size_t> pick(0, storeSize - 1);
  std::vector<std::string> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) keys.push_back(keyName(pick(random)));
  return keys;
}

std::string longValue(std::size_t version) {
  std::string value;
  value.reserve(kLongValueBytes);
  for (std::size_t i = 0; value.size() < kLongValueBytes; ++i) {
    value +=
        "lorem ipsum " + std::to_string(version) + " dolor sit amet " + std::to_string(i) + ". ";
  }
  // The last sentence usually runs past the limit, so the text is cut to the exact length.
  value.resize(kLongValueBytes);
  return value;
}

std::string jsonObject(std::size_t bytes, const std::string& prefix, std::size_t version) {
  std::string text = "{";
  // Members are added whole, so the result can pass `bytes` by part of one member. With `bytes` of
  // 3 or less the loop never runs and the result is {}.
  for (std::size_t i = 0; text.size() + 2 < bytes; ++i) {
    if (i > 0) text += ',';
    text += "\"" + prefix + std::to_string(i) + "\":{\"count\":" + std::to_string(i + version) +
            ",\"label\":\"entry " + std::to_string(i) + "\",\"tags\":[\"a\",\"b\"]}";
  }
  text += '}';
  return text;
}

std::size_t storedBytes(std::size_t count) {
  std::size_t bytes = 0;
  // A key has 12 bytes up to index 9999999, so 100 entries come to 100 * (12 + 64) = 7600 bytes.
  for (std::size_t i = 0; i < count; ++i) bytes += keyName(i).size() + kShortValueBytes;
  return bytes;
}

}  // namespace strivora::bench
