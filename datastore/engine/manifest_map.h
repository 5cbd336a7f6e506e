// The in-memory manifest: a map from key to its entry (an inline text or the
// null marker), laid out for a store of many small values.
//
// Every entry is kept as its member of the manifest's JSON text as the
// platform's JSON writer writes it (`"key":"value"` or `"key":null`), each
// followed by a comma as in the file, in chunks of text the map owns: writing
// the manifest joins prepared members instead of escaping every text again
// (see writePieces()). Texts are unescaped only when asked for. Text that no
// entry names any more is dropped once it outweighs the rest.
//
// The entries lie side by side in one vector and an open-addressing index
// (linear probing, at most half full) finds a key with one probe as a rule.
// Iteration follows insertion order, except that erasing moves the last
// entry into the gap; erase() answers the position to go on from. Iterators
// are invalidated by every insertion and erasure; the views they give stay
// valid until the map next changes.
//
// Not thread-safe: only touched from the store queue.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace strivora::datastore {

// An entry as callers give and compare it: std::nullopt is the null marker.
using ManifestEntry = std::optional<std::string>;

// An entry as the map holds it: the null marker, or an inline text kept in
// its written form.
class ManifestValue {
 public:
  static ManifestValue null() { return ManifestValue(); }
  static ManifestValue written(std::string_view escaped) { return ManifestValue(escaped); }

  bool has_value() const { return !null_; }
  explicit operator bool() const { return !null_; }
  // The text's JSON string content (without the quotes), as the writer
  // writes it. Empty for the null marker.
  std::string_view escaped() const { return escaped_; }
  std::string text() const;
  std::string operator*() const { return text(); }
  ManifestEntry entry() const { return null_ ? std::nullopt : ManifestEntry(text()); }

  bool operator==(const ManifestValue& other) const {
    return null_ == other.null_ && escaped_ == other.escaped_;
  }
  bool operator==(const ManifestEntry& other) const { return entry() == other; }

 private:
  ManifestValue() = default;
  explicit ManifestValue(std::string_view escaped) : escaped_(escaped), null_(false) {}

  std::string_view escaped_;
  bool null_ = true;
};

class ManifestMap {
 public:
  using size_type = std::size_t;
  // What iteration gives: the key (unescaped) and its entry.
  using value_type = std::pair<std::string_view, ManifestValue>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ManifestMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    // What operator-> points at: the pair, held for the length of the call.
    struct Arrow {
      value_type pair;
      const value_type* operator->() const { return &pair; }
    };

    const_iterator() = default;
    value_type operator*() const { return map_->itemAt(position_); }
    Arrow operator->() const { return Arrow{**this}; }
    const_iterator& operator++() {
      ++position_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++position_;
      return was;
    }
    const_iterator operator+(difference_type offset) const {
      return const_iterator(
          map_, static_cast<std::size_t>(static_cast<difference_type>(position_) + offset));
    }
    bool operator==(const const_iterator& other) const { return position_ == other.position_; }
    std::size_t position() const { return position_; }

   private:
    friend class ManifestMap;
    const_iterator(const ManifestMap* map, std::size_t position) : map_(map), position_(position) {}

    const ManifestMap* map_ = nullptr;
    std::size_t position_ = 0;
  };

  ManifestMap() = default;
  // For tests: a map that keeps members of `size` bytes and more as it
  // keeps those too long for the sizes of its entries (4 GB).
  static ManifestMap withLongMembersFrom(std::size_t size) {
    ManifestMap map;
    map.longFrom_ = std::min<std::size_t>(size, kLong);
    return map;
  }
  // A key given twice keeps its last value.
  ManifestMap(std::initializer_list<std::pair<std::string, ManifestEntry>> entries);
  ManifestMap(ManifestMap&&) noexcept = default;
  ManifestMap& operator=(ManifestMap&&) noexcept = default;
  ManifestMap(const ManifestMap&) = delete;
  ManifestMap& operator=(const ManifestMap&) = delete;

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, entries_.size()); }
  size_type size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Drops every entry and the memory they held.
  void clear() { *this = withLongMembersFrom(longFrom_); }
  // Makes room for `count` entries without growing again.
  void reserve(size_type count);
  // For a reader of the manifest's text: until endAdoption(), insertWritten()
  // files a member of `text` whose key is its own text where it lies, without
  // a copy, and the map holds `text` until compaction copies its live members
  // away. endAdoption() counts the text no member took as dead.
  void adoptText(std::shared_ptr<const std::string> text);
  void endAdoption();

  // Adds to `owners` the memory of the map's text: the views the map has
  // handed out stay valid as long as `owners` hold it, however the map
  // changes (memory someone else holds is never written again).
  void shareText(std::vector<std::shared_ptr<const void>>& owners) const {
    owners.insert(owners.end(), chunks_.begin(), chunks_.end());
  }
  // How often the map has moved its live text to new memory: views handed
  // out since then lie in memory shared before only if this is unchanged.
  std::size_t compactions() const { return compactions_; }

  const_iterator find(std::string_view key) const;
  // Whether the entry at `position` holds a text rather than the null
  // marker: what `position->second` tells, without making its views.
  bool holdsText(const_iterator position) const {
    return memberOf(entries_[position.position()]).back() == '"';
  }
  // Whether `key` has the null marker: its value lives in its value file.
  bool namesFile(std::string_view key) const {
    const const_iterator entry = find(key);
    return entry != end() && !holdsText(entry);
  }
  // The entry at `position` when it is the one of `key`, else find(key):
  // for a caller that asks for keys in the map's own order (the keys a
  // listing gave), which then costs a comparison, not a lookup.
  const_iterator findFrom(size_type position, std::string_view key) const {
    if (position < entries_.size() && keyOf(entries_[position]) == key) {
      return const_iterator(this, position);
    }
    return find(key);
  }
  size_type count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
  // Starts bringing the index slot of `key` into the cache, so that a caller
  // looking up many keys in a row does not wait for memory at each find().
  void prefetch(std::string_view key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hashOf(key) & (slots_.size() - 1)]);
  }
  static std::uint32_t hashOf(std::string_view key);

  // Sets the entry of `key` (std::nullopt: the null marker); true when the
  // key is new. A key set again keeps its place.
  std::pair<const_iterator, bool> insert_or_assign(std::string_view key,
                                                   std::optional<std::string_view> text);

  // The same for a member given as the writer writes it, `"key":"text"` or
  // `"key":null` (`key`, unescaped, is its key): copied as it is.
  std::pair<const_iterator, bool> insertWritten(std::string_view key, std::string_view member);

  // Sets the entry at `position`, an entry of this map, as insert_or_assign()
  // would set it for its key, without looking the key up again: for a
  // caller that has just found it. `text` may be a view of this map's text.
  void assign(const_iterator position, std::optional<std::string_view> text);

  const_iterator erase(const_iterator position);
  size_type erase(std::string_view key);

  // Equal when both hold the same keys with equal entries, in any order.
  bool operator==(const ManifestMap& other) const;

  // The manifest's JSON object as pieces to write one after the other: long
  // runs of members side by side in memory (as a text read or compacted
  // keeps them) are views of it, and the rest is joined in `staging`
  // (emptied first). Valid until the map or `staging` changes.
  void writePieces(std::string& staging, std::vector<std::string_view>& pieces) const;

 private:
  // An entry: where its member text starts, and the sizes of the member and
  // of its key unescaped. A key without escapes is its own text in the
  // member, after the opening quote; a key with escapes is kept unescaped
  // right after the member and the comma that follows it, in text the map
  // wrote (kKeyApart). 16 bytes, where two views took 32: a manifest of
  // many small entries is mostly entries and index.
  struct Entry {
    const char* member;
    // kLong for a member of longFrom_ bytes or more, or whose key's size
    // does not fit below kKeyApart: its sizes are in longSizes_.
    std::uint32_t memberSize;
    std::uint32_t keySize;  // with kKeyApart when the key lies after the member
  };
  static constexpr std::uint32_t kLong = 0xFFFFFFFF;
  static constexpr std::uint32_t kKeyApart = 0x80000000;
  struct LongSizes {
    std::size_t member;
    std::size_t key;
  };
  // A place in the index: the entry's position plus one (0: free), and the
  // low half of its key's hash, which also picks the slot it belongs in.
  struct Slot {
    std::uint32_t position = 0;
    std::uint32_t hash = 0;
  };

  static bool keyApart(const Entry& entry) { return (entry.keySize & kKeyApart) != 0; }
  std::string_view memberOf(const Entry& entry) const {
    if (entry.memberSize == kLong) [[unlikely]] {
      return {entry.member, longSizes_.at(entry.member).member};
    }
    return {entry.member, entry.memberSize};
  }
  std::string_view keyOf(const Entry& entry) const {
    if (entry.memberSize == kLong) [[unlikely]]
      return longKey(entry);
    const char* key = keyApart(entry) ? entry.member + entry.memberSize + 1 : entry.member + 1;
    return {key, entry.keySize & ~kKeyApart};
  }
  std::string_view longKey(const Entry& entry) const;
  // The entry of the member at `member`, its key `apart` or not (see Entry).
  Entry makeEntry(const char* member, std::size_t memberSize, std::size_t keySize, bool apart);

  value_type itemAt(std::size_t position) const;
  // Files the member of `memberSize` bytes just written at `start` in the
  // room under `key`: insert_or_assign() once the member is written.
  std::pair<const_iterator, bool> placeWritten(std::string_view key, char* start,
                                               std::size_t memberSize);
  // Sets `key`'s entry to `entry`, counting its text as live; true when the
  // key is new.
  std::pair<const_iterator, bool> file(std::string_view key, const Entry& entry);
  std::size_t escapedKeySize(const Entry& entry) const;
  // The slot that holds `key`, or the free slot where it would go.
  std::size_t probe(std::string_view key, std::uint32_t hash) const;
  void rebuildIndex(std::size_t slotCount);
  void freeSlot(std::size_t slot);
  // Room for `size` bytes of new text.
  char* room(std::size_t size);
  // Counts `used` bytes from the start of the room as taken.
  void take(std::size_t used) {
    free_ += used;
    room_ -= used;
  }
  // Counts an entry's text as no longer named and forgets its long sizes.
  void retire(const Entry& entry);
  // Copies the live text into one new chunk once the dead text outweighs it.
  void compactIfWasteful();
  std::size_t textBytes(const Entry& entry) const;

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two in size, or empty
  // The sizes of the entries whose memberSize is kLong, by where their
  // member starts: none but in a manifest with a value of gigabytes.
  std::unordered_map<const char*, LongSizes> longSizes_;
  std::size_t longFrom_ = kLong;
  // What the entries' views point into: chunks of text the map wrote; the
  // last chunk has room at its end.
  std::vector<std::shared_ptr<const void>> chunks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
  // The text adoptText() gave, until endAdoption(), and how much of it
  // members took.
  std::string_view adopted_;
  std::size_t adoptedBytes_ = 0;
  std::size_t compactions_ = 0;
  std::size_t liveBytes_ = 0;
  std::size_t deadBytes_ = 0;
  // The chunk the last compaction filled, and the one before it, kept for
  // the next compaction to fill again (with their sizes).
  std::shared_ptr<char[]> compacted_;
  std::size_t compactedSize_ = 0;
  std::shared_ptr<char[]> spare_;
  std::size_t spareSize_ = 0;
  // The chunks of kChunkSize that room() has handed out since the last
  // compaction, and those that no one holds any more, to be filled again:
  // memory taken anew from the system costs a page fault a page.
  std::vector<std::shared_ptr<char[]>> written_;
  std::vector<std::shared_ptr<char[]>> unused_;
};

}  // namespace strivora::datastore
