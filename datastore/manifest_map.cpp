#include "datastore/manifest_map.h"

#include <functional>
#include <stdexcept>

namespace strivora::datastore {

namespace {

constexpr std::size_t kSmallestIndex = 16;

// The index holds at least twice as many slots as entries.
std::size_t slotsFor(std::size_t count) {
  std::size_t slots = kSmallestIndex;
  while (slots < 2 * count) slots *= 2;
  return slots;
}

}  // namespace

ManifestMap::ManifestMap(std::initializer_list<value_type> entries) {
  reserve(entries.size());
  for (const value_type& entry : entries) insert_or_assign(entry.first, entry.second);
}

void ManifestMap::clear() {
  std::vector<value_type>().swap(entries_);
  std::vector<Slot>().swap(slots_);
}

void ManifestMap::reserve(size_type count) {
  entries_.reserve(count);
  if (slots_.size() < 2 * count) rebuildIndex(slotsFor(count));
}

std::uint32_t ManifestMap::hashOf(std::string_view key) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

std::size_t ManifestMap::probe(std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& at = slots_[slot];
    if (at.position == 0) return slot;
    if (at.hash == hash && entries_[at.position - 1].first == key) return slot;
  }
}

ManifestMap::iterator ManifestMap::find(std::string_view key) {
  if (entries_.empty()) return end();
  const Slot& at = slots_[probe(key, hashOf(key))];
  return at.position == 0 ? end() : begin() + (at.position - 1);
}

ManifestMap::const_iterator ManifestMap::find(std::string_view key) const {
  if (entries_.empty()) return end();
  const Slot& at = slots_[probe(key, hashOf(key))];
  return at.position == 0 ? end() : begin() + (at.position - 1);
}

ManifestEntry& ManifestMap::at(std::string_view key) {
  const iterator found = find(key);
  if (found == end()) throw std::out_of_range("no manifest entry for the key");
  return found->second;
}

const ManifestEntry& ManifestMap::at(std::string_view key) const {
  const const_iterator found = find(key);
  if (found == end()) throw std::out_of_range("no manifest entry for the key");
  return found->second;
}

std::pair<std::size_t, bool> ManifestMap::place(std::string key) {
  if (slots_.size() < 2 * (entries_.size() + 1)) rebuildIndex(slotsFor(entries_.size() + 1));
  const std::uint32_t hash = hashOf(key);
  Slot& at = slots_[probe(key, hash)];
  if (at.position != 0) return {at.position - 1, false};
  at = Slot{static_cast<std::uint32_t>(entries_.size() + 1), hash};
  entries_.emplace_back(std::move(key), std::nullopt);
  return {entries_.size() - 1, true};
}

void ManifestMap::rebuildIndex(std::size_t slotCount) {
  slots_.assign(slotCount, Slot{});
  const std::size_t mask = slotCount - 1;
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    const std::uint32_t hash = hashOf(entries_[position].first);
    std::size_t slot = hash & mask;
    while (slots_[slot].position != 0) slot = (slot + 1) & mask;
    slots_[slot] = Slot{static_cast<std::uint32_t>(position + 1), hash};
  }
}

// Empties `slot` and moves later slots of the same run back into the gap, so
// that every key stays reachable from its own slot without tombstones.
void ManifestMap::freeSlot(std::size_t slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t gap = slot;
  for (std::size_t next = (gap + 1) & mask; slots_[next].position != 0; next = (next + 1) & mask) {
    const std::size_t home = slots_[next].hash & mask;
    // The slot at `next` may move to the gap unless its home lies cyclically
    // after the gap and at or before `next`.
    const bool homeBetween =
        gap <= next ? (gap < home && home <= next) : (gap < home || home <= next);
    if (homeBetween) continue;
    slots_[gap] = slots_[next];
    gap = next;
  }
  slots_[gap] = Slot{};
}

ManifestMap::iterator ManifestMap::erase(const_iterator position) {
  const std::size_t erased = static_cast<std::size_t>(position - entries_.cbegin());
  const std::size_t last = entries_.size() - 1;
  freeSlot(probe(entries_[erased].first, hashOf(entries_[erased].first)));
  if (erased != last) {
    slots_[probe(entries_[last].first, hashOf(entries_[last].first))].position =
        static_cast<std::uint32_t>(erased + 1);
    entries_[erased] = std::move(entries_[last]);
  }
  entries_.pop_back();
  return begin() + static_cast<std::ptrdiff_t>(erased);
}

ManifestMap::size_type ManifestMap::erase(std::string_view key) {
  const iterator found = find(key);
  if (found == end()) return 0;
  erase(found);
  return 1;
}

bool ManifestMap::operator==(const ManifestMap& other) const {
  if (size() != other.size()) return false;
  for (const auto& [key, entry] : entries_) {
    const const_iterator found = other.find(key);
    if (found == other.end() || found->second != entry) return false;
  }
  return true;
}

}  // namespace strivora::datastore
