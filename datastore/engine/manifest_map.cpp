#include "datastore/engine/manifest_map.h"

#include <cstring>
#include <functional>

#include "platform/base/json.h"

namespace strivora::datastore {

namespace {

constexpr std::size_t kSmallestIndex = 16;
// New text goes into chunks of at least this size.
constexpr std::size_t kChunkSize = 64 << 10;
// Dead text is dropped once it outweighs the live text and this much.
constexpr std::size_t kLeastWaste = 256 << 10;

// The index holds at least twice as many slots as entries.
std::size_t slotsFor(std::size_t count) {
  std::size_t slots = kSmallestIndex;
  while (slots < 2 * count) slots *= 2;
  return slots;
}

// The size of the key in a member the writer wrote: up to the first quote
// no backslash escapes.
std::size_t writtenKeySize(std::string_view member) {
  std::size_t at = 1;
  while (member[at] != '"') at += member[at] == '\\' ? 2 : 1;
  return at - 1;
}

// The most bytes writeEntryText() writes.
std::size_t entryTextRoom(std::optional<std::string_view> text) {
  return text ? platform::jsonStringRoom(text->size()) : 4;
}

// An entry's value as the file has it: null, or the text as a JSON string.
char* writeEntryText(char* out, std::optional<std::string_view> text) {
  if (!text) return std::copy_n("null", 4, out);
  return platform::writeJsonString(out, *text);
}

// Runs at least this long are written from where they lie; shorter ones are
// copied, so that a manifest changed all over costs few writes.
constexpr std::size_t kLeastDirectRun = 32 << 10;

}  // namespace

std::string ManifestValue::text() const {
  std::string text;
  if (null_) return text;
  text.reserve(escaped_.size());
  // The map only holds text the writer wrote, which unescapes.
  (void)platform::appendUnescapedJsonString(text, escaped_);
  return text;
}

ManifestMap::ManifestMap(std::initializer_list<std::pair<std::string, ManifestEntry>> entries) {
  reserve(entries.size());
  for (const auto& [key, entry] : entries) {
    insert_or_assign(key, entry ? std::optional<std::string_view>(*entry) : std::nullopt);
  }
}

void ManifestMap::adoptText(std::shared_ptr<const std::string> text) {
  adopted_ = *text;
  adoptedBytes_ = 0;
  chunks_.push_back(std::move(text));
}

void ManifestMap::endAdoption() {
  deadBytes_ += adopted_.size() - std::min(adopted_.size(), adoptedBytes_);
  adopted_ = {};
  compactIfWasteful();
}

void ManifestMap::reserve(size_type count) {
  entries_.reserve(count);
  if (slots_.size() < 2 * count) rebuildIndex(slotsFor(count));
}

// Keys are short as a rule: eight bytes at a time, each word mixed in with a
// multiplication, and the sum stirred so that its low bits, which pick the
// slot, depend on every byte.
std::uint32_t ManifestMap::hashOf(std::string_view key) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
  std::uint64_t hash = key.size() * kMultiplier;
  const char* next = key.data();
  std::size_t left = key.size();
  for (; left >= 8; left -= 8, next += 8) {
    std::uint64_t word;
    std::memcpy(&word, next, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (left != 0) {
    // The last bytes as one word: for a key of eight bytes or more, the
    // eight that end it (some hashed already), so that the load has a size
    // the processor knows.
    std::uint64_t word = 0;
    if (key.size() >= 8) {
      std::memcpy(&word, key.data() + key.size() - 8, 8);
    } else {
      std::memcpy(&word, next, left);
    }
    hash = (hash ^ word) * kMultiplier;
  }
  hash ^= hash >> 32;
  hash *= 0xD6E8FEB86659FD93ULL;
  hash ^= hash >> 32;
  return static_cast<std::uint32_t>(hash);
}

ManifestMap::Entry ManifestMap::makeEntry(const char* member, std::size_t memberSize,
                                          std::size_t keySize, bool apart) {
  const std::uint32_t apartFlag = apart ? kKeyApart : 0;
  if (memberSize < longFrom_ && keySize < kKeyApart) {
    return Entry{member, static_cast<std::uint32_t>(memberSize),
                 static_cast<std::uint32_t>(keySize) | apartFlag};
  }
  longSizes_.insert_or_assign(member, LongSizes{memberSize, keySize});
  return Entry{member, kLong, apartFlag};
}

std::string_view ManifestMap::longKey(const Entry& entry) const {
  const LongSizes& sizes = longSizes_.at(entry.member);
  const char* key = keyApart(entry) ? entry.member + sizes.member + 1 : entry.member + 1;
  return {key, sizes.key};
}

std::size_t ManifestMap::escapedKeySize(const Entry& entry) const {
  if (!keyApart(entry)) return keyOf(entry).size();
  return writtenKeySize(memberOf(entry));
}

std::size_t ManifestMap::textBytes(const Entry& entry) const {
  return memberOf(entry).size() + (keyApart(entry) ? keyOf(entry).size() : 0);
}

ManifestMap::value_type ManifestMap::itemAt(std::size_t position) const {
  const Entry& entry = entries_[position];
  const std::string_view key = keyOf(entry);
  // The member is "key":"text" or "key":null.
  const std::string_view value = memberOf(entry).substr(escapedKeySize(entry) + 3);
  if (value.front() != '"') return {key, ManifestValue::null()};
  return {key, ManifestValue::written(value.substr(1, value.size() - 2))};
}

std::size_t ManifestMap::probe(std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& at = slots_[slot];
    if (at.position == 0) return slot;
    if (at.hash == hash && keyOf(entries_[at.position - 1]) == key) return slot;
  }
}

ManifestMap::const_iterator ManifestMap::find(std::string_view key) const {
  if (entries_.empty()) return end();
  const Slot& at = slots_[probe(key, hashOf(key))];
  return at.position == 0 ? end() : const_iterator(this, at.position - 1);
}

char* ManifestMap::room(std::size_t size) {
  if (room_ < size) {
    const std::size_t chunkSize = std::max(size, kChunkSize);
    std::shared_ptr<char[]> chunk;
    if (chunkSize == kChunkSize && !unused_.empty()) {
      chunk = std::move(unused_.back());
      unused_.pop_back();
    } else {
      chunk.reset(new char[chunkSize]);
    }
    if (chunkSize == kChunkSize) written_.push_back(chunk);
    free_ = chunk.get();
    room_ = chunkSize;
    chunks_.push_back(std::move(chunk));
  }
  return free_;
}

std::pair<ManifestMap::const_iterator, bool> ManifestMap::insert_or_assign(
    std::string_view key, std::optional<std::string_view> text) {
  // The member is written in full before the old one is let go: `key` and
  // `text` may be views of this map's own text.
  const std::size_t most =
      platform::jsonStringRoom(key.size()) + 1 + entryTextRoom(text) + 1 + key.size();
  char* const start = room(most);
  char* end = platform::writeJsonString(start, key);
  *end++ = ':';
  end = writeEntryText(end, text);
  return placeWritten(key, start, static_cast<std::size_t>(end - start));
}

std::pair<ManifestMap::const_iterator, bool> ManifestMap::insertWritten(std::string_view key,
                                                                        std::string_view member) {
  const bool apart = writtenKeySize(member) != key.size();
  const std::less_equal<const char*> atOrBefore;
  if (!apart && !adopted_.empty() && atOrBefore(adopted_.data(), member.data()) &&
      atOrBefore(member.data() + member.size(), adopted_.data() + adopted_.size())) {
    // Each member of the text is followed by its comma (or the closing
    // brace), as the runs that writePieces() joins need.
    adoptedBytes_ += member.size();
    return file(key, makeEntry(member.data(), member.size(), key.size(), false));
  }
  char* const start = room(member.size() + 1 + key.size());
  std::copy_n(member.data(), member.size(), start);
  return placeWritten(key, start, member.size());
}

std::pair<ManifestMap::const_iterator, bool> ManifestMap::placeWritten(std::string_view key,
                                                                       char* start,
                                                                       std::size_t memberSize) {
  char* end = start + memberSize;
  *end++ = ',';  // as in the file: members written one after another join into one run
  const bool apart = writtenKeySize(std::string_view(start, memberSize)) != key.size();
  if (apart) end = std::copy_n(key.data(), key.size(), end);
  take(static_cast<std::size_t>(end - start));
  return file(key, makeEntry(start, memberSize, key.size(), apart));
}

std::pair<ManifestMap::const_iterator, bool> ManifestMap::file(std::string_view key,
                                                               const Entry& entry) {
  liveBytes_ += textBytes(entry);
  if (slots_.size() < 2 * (entries_.size() + 1)) rebuildIndex(slotsFor(entries_.size() + 1));
  const std::uint32_t hash = hashOf(key);
  Slot& at = slots_[probe(key, hash)];
  const bool added = at.position == 0;
  if (added) {
    at = Slot{static_cast<std::uint32_t>(entries_.size() + 1), hash};
    entries_.push_back(entry);
  } else {
    retire(entries_[at.position - 1]);
    entries_[at.position - 1] = entry;
  }
  const const_iterator filed(this, at.position - 1);
  compactIfWasteful();
  return {filed, added};
}

void ManifestMap::assign(const_iterator position, std::optional<std::string_view> text) {
  Entry& entry = entries_[position.position()];
  // The key stays: its written form, quotes included, is copied from the
  // member as it is, and the index keeps its slot and hash.
  const std::size_t quotedKey = escapedKeySize(entry) + 2;
  const bool apart = keyApart(entry);
  const std::string_view key = keyOf(entry);
  const std::size_t most = quotedKey + 1 + entryTextRoom(text) + 1 + (apart ? key.size() : 0);
  char* const start = room(most);
  char* end = std::copy_n(entry.member, quotedKey, start);
  *end++ = ':';
  end = writeEntryText(end, text);
  const std::size_t memberSize = static_cast<std::size_t>(end - start);
  *end++ = ',';
  if (apart) end = std::copy_n(key.data(), key.size(), end);
  take(static_cast<std::size_t>(end - start));
  const Entry changed = makeEntry(start, memberSize, key.size(), apart);
  retire(entry);
  entry = changed;
  liveBytes_ += textBytes(entry);
  compactIfWasteful();
}

void ManifestMap::rebuildIndex(std::size_t slotCount) {
  // The slots keep each key's hash: growing moves them over without hashing
  // a key again or touching the entries.
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slotCount, Slot{});
  const std::size_t mask = slotCount - 1;
  for (const Slot& moved : old) {
    if (moved.position == 0) continue;
    std::size_t slot = moved.hash & mask;
    while (slots_[slot].position != 0) slot = (slot + 1) & mask;
    slots_[slot] = moved;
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

void ManifestMap::retire(const Entry& entry) {
  const std::size_t bytes = textBytes(entry);
  liveBytes_ -= bytes;
  deadBytes_ += bytes;
  if (entry.memberSize == kLong) [[unlikely]]
    longSizes_.erase(entry.member);
}

// So that memory stays within about twice the live text however often
// entries change.
void ManifestMap::compactIfWasteful() {
  if (deadBytes_ <= liveBytes_ || deadBytes_ < kLeastWaste) return;
  ++compactions_;
  const std::size_t needed = liveBytes_ + entries_.size() + 1;
  std::shared_ptr<char[]> chunk;
  if (spare_ && spare_.use_count() == 1 && spareSize_ >= needed) {
    chunk = std::move(spare_);
  } else {
    chunk.reset(new char[needed]);
    spareSize_ = needed;
  }
  spare_.reset();
  char* out = chunk.get();
  // The long entries' sizes are filed anew under where their members go.
  std::unordered_map<const char*, LongSizes> longSizes;
  for (Entry& entry : entries_) {
    const std::string_view member = memberOf(entry);
    char* const start = out;
    out = std::copy_n(member.data(), member.size(), out);
    *out++ = ',';
    if (keyApart(entry)) {
      const std::string_view key = keyOf(entry);
      out = std::copy_n(key.data(), key.size(), out);
    }
    if (entry.memberSize == kLong) longSizes.emplace(start, longSizes_.at(entry.member));
    entry.member = start;
  }
  longSizes_ = std::move(longSizes);
  chunks_.assign(1, chunk);
  adopted_ = {};
  // The chunks no view handed out holds are kept for the text written next,
  // as many as about a quarter of the live text (and the least waste) fill.
  const std::size_t keep = (kLeastWaste + liveBytes_ / 4) / kChunkSize;
  for (std::shared_ptr<char[]>& written : written_) {
    if (written.use_count() == 1 && unused_.size() < keep) unused_.push_back(std::move(written));
  }
  written_.clear();
  spare_ = std::exchange(compacted_, std::move(chunk));
  std::swap(spareSize_, compactedSize_);
  free_ = nullptr;
  room_ = 0;
  deadBytes_ = 0;
}

ManifestMap::const_iterator ManifestMap::erase(const_iterator position) {
  const std::size_t erased = position.position();
  const std::size_t last = entries_.size() - 1;
  const Entry gone = entries_[erased];
  const std::string_view goneKey = keyOf(gone);
  freeSlot(probe(goneKey, hashOf(goneKey)));
  if (erased != last) {
    const std::string_view lastKey = keyOf(entries_[last]);
    slots_[probe(lastKey, hashOf(lastKey))].position = static_cast<std::uint32_t>(erased + 1);
    entries_[erased] = entries_[last];
  }
  entries_.pop_back();
  retire(gone);
  compactIfWasteful();
  return const_iterator(this, erased);
}

ManifestMap::size_type ManifestMap::erase(std::string_view key) {
  const const_iterator found = find(key);
  if (found == end()) return 0;
  erase(found);
  return 1;
}

bool ManifestMap::operator==(const ManifestMap& other) const {
  if (size() != other.size()) return false;
  for (const auto& [key, entry] : *this) {
    const const_iterator found = other.find(key);
    // Both hold their texts as the writer writes them: equal texts are
    // equal written forms.
    if (found == other.end() || !(found->second == entry)) return false;
  }
  return true;
}

void ManifestMap::writePieces(std::string& staging, std::vector<std::string_view>& pieces) const {
  // A piece is a view of the map's text, or a place in `staging`, which may
  // move while it grows: those views are made at the end.
  struct Piece {
    const char* data;  // null: staged
    std::size_t offset;
    std::size_t size;
  };
  std::vector<Piece> planned;
  staging.clear();
  const auto stage = [&](std::string_view text) {
    if (planned.empty() || planned.back().data != nullptr) {
      planned.push_back(Piece{nullptr, staging.size(), 0});
    }
    staging.append(text);
    planned.back().size += text.size();
  };
  const auto flush = [&](const char* start, const char* end) {
    const std::string_view run(start, static_cast<std::size_t>(end - start));
    if (run.size() >= kLeastDirectRun) {
      planned.push_back(Piece{run.data(), 0, run.size()});
    } else {
      stage(run);
    }
  };
  stage("{");
  const char* runStart = nullptr;
  const char* runEnd = nullptr;
  for (const Entry& entry : entries_) {
    const std::string_view member = memberOf(entry);
    const char* start = member.data();
    // A member that starts one byte past the end of the one before continues
    // the run: that byte is a comma, since every member this map writes is
    // followed by its comma in the same chunk. So only the entries are read
    // here, not the text, which write() alone passes over.
    if (runStart && start == runEnd + 1) {
      runEnd = start + member.size();
      continue;
    }
    if (runStart) {
      flush(runStart, runEnd);
      stage(",");
    }
    runStart = start;
    runEnd = start + member.size();
  }
  if (runStart) flush(runStart, runEnd);
  stage("}");
  pieces.clear();
  for (const Piece& piece : planned) {
    pieces.push_back(piece.data ? std::string_view(piece.data, piece.size)
                                : std::string_view(staging).substr(piece.offset, piece.size));
  }
}

}  // namespace strivora::datastore
