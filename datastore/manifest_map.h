// The in-memory manifest: a map from key to ManifestEntry with the interface
// of std::unordered_map that the store uses, laid out for a store of many
// small values. The entries lie side by side in one vector, so loading a
// manifest allocates no node per key and writing one walks memory in order;
// an open-addressing index (linear probing, at most half full) finds a key
// with one probe as a rule.
//
// Iteration follows insertion order, except that erasing moves the last
// entry into the gap; erase() answers the position to go on from, as for the
// standard map. Iterators and references are invalidated by every insertion
// and erasure. The keys are reachable as non-const strings (so that the
// entries are plain pairs); changing one breaks the index.
//
// Not thread-safe: a manifest belongs to one store and is only touched from
// the store queue.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strivora::datastore {

// std::nullopt is the null marker.
using ManifestEntry = std::optional<std::string>;

class ManifestMap {
 public:
  using key_type = std::string;
  using mapped_type = ManifestEntry;
  using value_type = std::pair<std::string, ManifestEntry>;
  using size_type = std::size_t;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  ManifestMap() = default;
  // A key given twice keeps its last value.
  ManifestMap(std::initializer_list<value_type> entries);

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_type size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Drops every entry and the memory they held.
  void clear();
  // Makes room for `count` entries without growing again.
  void reserve(size_type count);

  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  size_type count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
  // Starts bringing the index slot of `key` into the cache, for a find() of
  // it a little later: a caller that looks up many keys in a row hides the
  // wait for memory this way.
  void prefetch(std::string_view key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hashOf(key) & (slots_.size() - 1)]);
  }
  bool contains(std::string_view key) const { return count(key) != 0; }
  // The entry of a key that must be there; throws std::out_of_range when it
  // is not, as the standard map does.
  ManifestEntry& at(std::string_view key);
  const ManifestEntry& at(std::string_view key) const;

  // Sets the entry of `key`; true when the key is new.
  template <typename Entry>
  std::pair<iterator, bool> insert_or_assign(std::string key, Entry&& entry) {
    const auto [position, added] = place(std::move(key));
    entries_[position].second = std::forward<Entry>(entry);
    return {entries_.begin() + static_cast<std::ptrdiff_t>(position), added};
  }
  // The entry of `key`; a new key starts as the null marker.
  ManifestEntry& operator[](std::string key) {
    return entries_[place(std::move(key)).first].second;
  }

  iterator erase(const_iterator position);
  size_type erase(std::string_view key);

  // Equal when both hold the same keys with equal entries, in any order.
  bool operator==(const ManifestMap& other) const;

 private:
  // A place in the index: the entry's position plus one (0: free), and the
  // low half of its key's hash, which also picks the slot it belongs in.
  struct Slot {
    std::uint32_t position = 0;
    std::uint32_t hash = 0;
  };

  static std::uint32_t hashOf(std::string_view key);
  // The slot that holds `key`, or the free slot where it would go.
  std::size_t probe(std::string_view key, std::uint32_t hash) const;
  // The position of `key`'s entry, added (with no value) when missing.
  std::pair<std::size_t, bool> place(std::string key);
  void rebuildIndex(std::size_t slotCount);
  void freeSlot(std::size_t slot);

  std::vector<value_type> entries_;
  std::vector<Slot> slots_;  // a power of two in size, or empty
};

}  // namespace strivora::datastore
