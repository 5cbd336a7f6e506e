/*
 * Forwards file calls to a wrapped manager while modelling what would survive a power cut under
 * one root folder. Each file or folder is a node with its durable content or entries, and live_
 * maps current paths to nodes. Creating, renaming and removing leave the durable entries alone;
 * syncing a file stores its content and syncing a folder stores its entries, so a new file needs
 * both to survive. Changing calls are counted, and past a set count the manager acts as if power
 * were gone. A restart restores the durable tree or keeps the real one, then rebuilds the model.
 */
#include "platform/fakes/crashing_file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include "platform/files/posix_file_error.h"

namespace strivora::platform {

namespace {

// Whether `inner` is `outer` or lies inside it, comparing path components.
bool isWithin(const Path& inner, const Path& outer) {
  // Whole components are compared, so with outer /r/a the path /r/a/b is inside but /r/ab is not.
  // Reaching the end of outer means each of its components matched.
  auto [outerEnd, innerAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outerEnd == outer.end();
}

PlatformError powerGone(const Path& path, FileAccess access = FileAccess::kWrite) {
  return fileError(EIO, path, access);
}

void setModificationDate(const Path& path, FileTime date) {
  const auto sinceEpoch = date.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
  const struct timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())}};
  (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

// A file created through CrashingFileManager: remembers what was appended, so
// that a sync can record it as the durable content.
class CrashingWritableFile final : public ForwardingWritableFile {
 public:
  using NodeId = std::size_t;
  static constexpr NodeId kUntracked = static_cast<NodeId>(-1);

  CrashingWritableFile(CrashingFileManager& manager, std::unique_ptr<WritableFile> file,
                       NodeId node, std::size_t generation, Path path)
      : ForwardingWritableFile(std::move(file)),
        manager_(manager),
        node_(node),
        generation_(generation),
        path_(std::move(path)) {}

  Result<void> append(std::string_view bytes) override {
    return manager_.appendTo(node_, generation_, written_, target(), bytes);
  }
  Result<void> sync() override {
    // An untracked file has no node to record into, so its sync goes to the wrapped file.
    if (node_ == kUntracked) return ForwardingWritableFile::sync();
    return manager_.syncFile(node_, generation_, written_, path_);
  }
  Result<void> close() override { return manager_.closeFile(generation_, target(), path_); }

 private:
  CrashingFileManager& manager_;
  NodeId node_;
  std::size_t generation_;
  Path path_;
  std::string written_;
};

CrashingFileManager::CrashingFileManager(FileManager& target, Path root)
    : ForwardingFileManager(target), root_(normal(root)) {
  std::lock_guard lock(mutex_);
  reset();
}

CrashingFileManager::~CrashingFileManager() = default;

void CrashingFileManager::losePowerAfter(int calls) {
  std::lock_guard lock(mutex_);
  // Counted from now: with 3 changing calls made and calls = 2, the limit is 5, so the 4th and 5th
  // still work and the 6th loses the power.
  powerFailsAfter_ = changingCalls_ + calls;
}

bool CrashingFileManager::powerLost() const {
  std::lock_guard lock(mutex_);
  return powerLost_;
}

int CrashingFileManager::changingCalls() const {
  std::lock_guard lock(mutex_);
  return changingCalls_;
}

void CrashingFileManager::restart(Crash crash) {
  std::lock_guard lock(mutex_);
  // Only a power loss rolls the disk back. After another crash the real tree stays, and reset()
  // takes it all as durable.
  if (crash == Crash::kPowerLoss) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root_, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    // Runs before reset(), which clears the nodes this reads. Node 0 is the root, since reset()
    // scans it first into an empty list.
    writeDurableTree(0, root_);
  }
  reset();
}

std::map<Path, std::string> CrashingFileManager::durableFiles() const {
  std::lock_guard lock(mutex_);
  std::map<Path, std::string> files;
  collectDurableFiles(0, Path(), files);
  return files;
}

// Rebuilds the model from the real tree, all of it durable.
void CrashingFileManager::reset() {
  nodes_.clear();
  live_.clear();
  // Makes files opened before the reset fail in appendTo(), syncFile() and closeFile(), since
  // their node ids belong to the cleared model.
  ++generation_;
  changingCalls_ = 0;
  powerFailsAfter_.reset();
  powerLost_ = false;
  scanDurable(root_);
}

CrashingFileManager::NodeId CrashingFileManager::scanDurable(const Path& path) {
  Node node;
  node.folder = target().itemKind(path) == ItemKind::kFolder;
  if (!node.folder) {
    Result<std::string> content = target().readFile(path);
    if (content.ok()) node.content = std::move(content).value();
    node.date = realDate(path);
  }
  // Added before its children, so the root gets id 0. The recursion below adds more nodes, so this
  // one is reached by id and not through a held reference.
  const NodeId id = addNode(std::move(node));
  live_[path] = id;
  if (!nodes_[id].folder) return id;
  Result<std::vector<std::string>> names = target().listFolder(path);
  if (!names.ok()) return id;
  for (const std::string& name : names.value()) {
    const NodeId child = scanDurable(path / name);
    nodes_[id].entries[name] = child;
  }
  return id;
}

CrashingFileManager::NodeId CrashingFileManager::addNode(Node node) {
  // Ids are positions in nodes_, and nodes stay until a reset, so a removed file's node can still
  // be named by a durable folder entry or an open handle.
  nodes_.push_back(std::move(node));
  return nodes_.size() - 1;
}

void CrashingFileManager::writeDurableTree(NodeId folder, const Path& path) const {
  // A folder that is durably inside itself (only possible after odd renames)
  // is written once.
  static thread_local std::set<NodeId> writing;
  if (!writing.insert(folder).second) return;
  for (const auto& [name, id] : nodes_[folder].entries) {
    const Node& node = nodes_[id];
    const Path item = path / name;
    if (node.folder) {
      std::error_code ignored;
      std::filesystem::create_directory(item, ignored);
      writeDurableTree(id, item);
      continue;
    }
    std::ofstream(item, std::ios::binary | std::ios::trunc) << node.content;
    if (node.date) setModificationDate(item, *node.date);
  }
  // Lets the same folder be written again elsewhere: after a rename with only the new parent
  // synced, both parents list it.
  writing.erase(folder);
}

void CrashingFileManager::collectDurableFiles(NodeId folder, const Path& relative,
                                              std::map<Path, std::string>& files) const {
  for (const auto& [name, id] : nodes_[folder].entries) {
    if (nodes_[id].folder) {
      if (id != folder) collectDurableFiles(id, relative / name, files);
    } else {
      files[relative / name] = nodes_[id].content;
    }
  }
}

// Counts the call even when it is refused, and answers whether it may go ahead. Once lost, the
// power stays lost until reset().
bool CrashingFileManager::enterChanging() {
  ++changingCalls_;
  if (!powerLost_ && powerFailsAfter_ && changingCalls_ > *powerFailsAfter_) powerLost_ = true;
  return !powerLost_;
}

// Reading calls use this instead of enterChanging(): they are not counted and cannot trigger the
// loss, but fail once it has happened.
std::optional<PlatformError> CrashingFileManager::powerError(const Path& path) const {
  if (!powerLost_) return std::nullopt;
  return powerGone(path, FileAccess::kRead);
}

Path CrashingFileManager::normal(const Path& path) const {
  Path lexical = path.lexically_normal();
  // A trailing slash leaves an empty last component: /r/a/ and /r/a/. both become /r/a/ and are
  // cut to /r/a, so one item has one key. The root / has no relative part and stays.
  if (!lexical.has_filename() && lexical.has_relative_path()) lexical = lexical.parent_path();
  return lexical;
}

bool CrashingFileManager::tracked(const Path& path) const { return isWithin(normal(path), root_); }

std::optional<CrashingFileManager::NodeId> CrashingFileManager::liveNode(const Path& path) const {
  const auto found = live_.find(normal(path));
  if (found == live_.end()) return std::nullopt;
  return found->second;
}

std::optional<FileTime> CrashingFileManager::realDate(const Path& path) const {
  Result<FileTime> date = target().modificationDate(path);
  if (!date) return std::nullopt;
  return date.value();
}

std::optional<Path> CrashingFileManager::livePath(NodeId node) const {
  for (const auto& [path, id] : live_) {
    if (id == node) return path;
  }
  return std::nullopt;
}

void CrashingFileManager::forgetLiveUnder(const Path& path) {
  std::erase_if(live_, [&](const auto& item) { return isWithin(item.first, path); });
}

void CrashingFileManager::moveLive(const Path& from, const Path& to) {
  std::vector<std::pair<Path, NodeId>> moved;
  for (auto item = live_.begin(); item != live_.end();) {
    if (!isWithin(item->first, from)) {
      ++item;
      continue;
    }
    // Moved items keep their node ids. With from /r/a and to /r/b, the item /r/a/x becomes /r/b/x,
    // and from itself gives a path ending in a dot, which normal() turns into /r/b.
    moved.emplace_back(to / item->first.lexically_relative(from), item->second);
    item = live_.erase(item);
  }
  for (auto& [path, id] : moved) live_[normal(path)] = id;
}

ItemKind CrashingFileManager::itemKind(const Path& path) {
  std::lock_guard lock(mutex_);
  // The result type has no error, so lost power looks like a missing item.
  if (powerLost_) return ItemKind::kNone;
  return ForwardingFileManager::itemKind(path);
}

Result<void> CrashingFileManager::createFolder(const Path& path) {
  std::lock_guard lock(mutex_);
  if (!enterChanging()) return powerGone(path);
  if (!tracked(path)) return ForwardingFileManager::createFolder(path);
  std::vector<Path> missing;  // innermost first
  // Collected before the real call, while live_ still tells which folders are new. The walk ends
  // at the root at the latest, since tracked() has shown that the path lies within it.
  for (Path folder = normal(path); folder != root_ && !live_.contains(folder);
       folder = folder.parent_path()) {
    missing.push_back(folder);
  }
  Result<void> created = ForwardingFileManager::createFolder(path);
  // Also after a failure: some parents may have been made.
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (target().itemKind(*folder) != ItemKind::kFolder) break;
    Node created;
    created.folder = true;
    const NodeId id = addNode(std::move(created));
    live_[*folder] = id;
  }
  return created;
}

Result<void> CrashingFileManager::copyFolder(const Path& from, const Path& to) {
  std::lock_guard lock(mutex_);
  if (!enterChanging()) return powerGone(to);
  Result<void> copied = ForwardingFileManager::copyFolder(from, to);
  // The copy's content is durable; its entry in the holding folder is not.
  if (copied.ok() && tracked(to)) scanDurable(normal(to));
  return copied;
}

Result<void> CrashingFileManager::removeItem(const Path& path) {
  std::lock_guard lock(mutex_);
  if (!enterChanging()) return powerGone(path);
  Result<void> removed = ForwardingFileManager::removeItem(path);
  if (!tracked(path)) return removed;
  if (removed.ok()) {
    // Only the live paths go. The parent's durable entry stays until syncFolder(), so a power loss
    // brings the item back.
    forgetLiveUnder(normal(path));
    return removed;
  }
  // A failure part-way can have removed some of a folder's content.
  std::erase_if(live_, [&](const auto& item) {
    return isWithin(item.first, normal(path)) && target().itemKind(item.first) == ItemKind::kNone;
  });
  return removed;
}

Result<void> CrashingFileManager::rename(const Path& from, const Path& to) {
  std::lock_guard lock(mutex_);
  if (!enterChanging()) return powerGone(from);
  Result<void> renamed = ForwardingFileManager::rename(from, to);
  if (!renamed.ok() || !tracked(from) || !tracked(to)) return renamed;
  // A rename replaces what stood at the target, so the old live paths go before the moved ones
  // arrive; the other order would erase the moved ones.
  forgetLiveUnder(normal(to));
  moveLive(normal(from), normal(to));
  return renamed;
}

Result<void> CrashingFileManager::syncFolder(const Path& path) {
  std::lock_guard lock(mutex_);
  if (!enterChanging()) return powerGone(path);
  const std::optional<NodeId> folder = tracked(path) ? liveNode(path) : std::nullopt;
  if (!folder || !nodes_[*folder].folder || target().itemKind(path) != ItemKind::kFolder) {
    return ForwardingFileManager::syncFolder(path);  // untracked, or fails as the real call does
  }
  const Path parent = normal(path);
  std::map<std::string, NodeId> entries;
  for (const auto& [item, id] : live_) {
    if (item.parent_path() == parent && item != parent) entries[item.filename().string()] = id;
  }
  // The whole entry list is replaced, so removals and renames become durable along with creations.
  // The content of the children does not.
  nodes_[*folder].entries = std::move(entries);
  return {};
}

Result<FileTime> CrashingFileManager::modificationDate(const Path& path) {
  std::lock_guard lock(mutex_);
  if (auto error = powerError(path)) return *error;
  return ForwardingFileManager::modificationDate(path);
}

Result<void> CrashingFileManager::setExcludedFromBackup(const Path& path, bool excluded) {
  std::lock_guard lock(mutex_);
  if (!enterChanging()) return powerGone(path);
  return ForwardingFileManager::setExcludedFromBackup(path, excluded);
}

bool CrashingFileManager::isExcludedFromBackup(const Path& path) {
  std::lock_guard lock(mutex_);
  if (powerLost_) return false;
  return ForwardingFileManager::isExcludedFromBackup(path);
}

Result<std::string> CrashingFileManager::readFile(const Path& path) {
  std::lock_guard lock(mutex_);
  if (auto error = powerError(path)) return *error;
  return ForwardingFileManager::readFile(path);
}

Result<std::unique_ptr<WritableFile>> CrashingFileManager::createFile(const Path& path) {
  std::lock_guard lock(mutex_);
  if (!enterChanging()) return powerGone(path);
  Result<std::unique_ptr<WritableFile>> created = ForwardingFileManager::createFile(path);
  if (!created.ok()) return created;
  NodeId id = CrashingWritableFile::kUntracked;
  if (tracked(path)) {
    Node file;
    file.date = realDate(path);
    // A new node even where a file already exists: the old node keeps its durable content for a
    // power loss until the folder is synced.
    id = addNode(std::move(file));
    live_[normal(path)] = id;
  }
  return std::unique_ptr<WritableFile>(std::make_unique<CrashingWritableFile>(
      *this, std::move(created).value(), id, generation_, path));
}

Result<std::vector<std::string>> CrashingFileManager::listFolder(const Path& path) {
  std::lock_guard lock(mutex_);
  if (auto error = powerError(path)) return *error;
  return ForwardingFileManager::listFolder(path);
}

Result<void> CrashingFileManager::appendTo(NodeId node, std::size_t generation,
                                           std::string& written, WritableFile& file,
                                           std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (!enterChanging() || generation != generation_) return powerGone(Path());
  Result<void> appended = file.append(bytes);
  // Kept only once the real append worked, so a later sync cannot record bytes that were refused.
  if (appended.ok() && node != CrashingWritableFile::kUntracked) written.append(bytes);
  return appended;
}

Result<void> CrashingFileManager::syncFile(NodeId node, std::size_t generation,
                                           const std::string& written, const Path& createdAt) {
  std::lock_guard lock(mutex_);
  if (!enterChanging() || generation != generation_) return powerGone(createdAt);
  Node& file = nodes_[node];
  // Makes the content durable, not the name. After append abc, sync and append d, a power loss
  // leaves abc, provided the folder was synced too.
  file.content = written;
  // The date is read where the file now lies, as it may have been renamed since creation. The
  // creation path serves when the node has no live path.
  file.date = realDate(livePath(node).value_or(createdAt));
  return {};
}

// Closing records nothing in the model, so bytes that were not synced are still lost with the
// power.
Result<void> CrashingFileManager::closeFile(std::size_t generation, WritableFile& file,
                                            const Path& createdAt) {
  std::lock_guard lock(mutex_);
  if (!enterChanging() || generation != generation_) return powerGone(createdAt);
  return file.close();
}

}  // namespace strivora::platform
