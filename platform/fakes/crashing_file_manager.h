// A test double that can lose power. It forwards every call to a real
// FileManager working in a folder of its own (the root), keeps a model of what
// of that folder tree is durable, and on restart() cuts the real tree back to
// the durable state, as the next boot after a power loss would find it. Tests
// then open the store anew on what remains and check what survived.
//
// The model, and its assumptions: pessimistic, keeping only what POSIX
// promises after fsync (ext4 with data=ordered keeps more, since its journal
// commits in order; other file systems and devices may not):
//  - A file's content is durable as it was at its last successful sync(); a
//    file never synced is, where its entry is durable, an empty file. Its
//    modification date is kept from that moment: the migration compares dates.
//  - A folder's entries (names, each naming a file or folder) are durable as
//    they were at its last successful syncFolder(). A creation, rename or
//    removal is undone by a power loss until the folder holding the entry is
//    synced; a removed or replaced item then comes back with its own durable
//    content.
//  - Folders are entries like files: one that createFolder() made is lost
//    with everything in it until the folder holding it is synced.
//  - copyFolder() makes the copy's content durable on success (FileManager
//    promises that), but not the copy's entry in the folder holding it.
//  - Each call is atomic: power goes between calls, never inside one.
//  - The backup-exclusion mark is not modelled; the store sets it anew.
// sync() and syncFolder() are not passed on to the real file system (the
// real copyFolder still syncs inside): the model, not the disk, decides what
// survives, and sweeps stay fast.
//
// Only this double may change the root's tree while it is in use; everything
// in it at construction and after restart() counts as durable. Paths are
// taken lexically; paths outside the root are forwarded without a model.
//
// Thread-safety: every call holds one lock for its whole length, so calls
// from several threads are serialised. Files it creates must not outlive it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/forwarding_file_manager.h"

namespace strivora::platform {

// What a restart keeps of changes that were never made durable.
enum class Crash {
  kPowerLoss,    // only what was durable survives
  kProcessKill,  // the operating system lives on: everything done survives
};

class CrashingFileManager final : public ForwardingFileManager {
 public:
  // `root` must be an existing folder that only this double changes.
  CrashingFileManager(FileManager& target, Path root);
  ~CrashingFileManager() override;

  // The power goes after `calls` more calls that change or sync the file
  // system: the next one, and every later call of any kind, fails with an
  // I/O error and does nothing (answers "cannot tell" where there is no
  // Result: itemKind kNone, isExcludedFromBackup false).
  void losePowerAfter(int calls);
  // Whether the power has gone.
  bool powerLost() const;
  // Calls that changed or synced the file system (or would have, after the
  // power went) since construction or the last restart.
  int changingCalls() const;

  // Ends the crash: with kPowerLoss the root's tree is cut back to its durable
  // state. The power is back, nothing is armed, the counter restarts, and all
  // that is in the tree now counts as durable.
  void restart(Crash crash = Crash::kPowerLoss);

  // The durable files under the root, by path relative to it, with their
  // durable content: what restart(kPowerLoss) would leave.
  std::map<Path, std::string> durableFiles() const;

  ItemKind itemKind(const Path& path) override;
  Result<void> createFolder(const Path& path) override;
  Result<void> copyFolder(const Path& from, const Path& to) override;
  Result<void> removeItem(const Path& path) override;
  Result<void> rename(const Path& from, const Path& to) override;
  Result<void> syncFolder(const Path& path) override;
  Result<FileTime> modificationDate(const Path& path) override;
  Result<void> setExcludedFromBackup(const Path& path, bool excluded) override;
  bool isExcludedFromBackup(const Path& path) override;
  Result<std::string> readFile(const Path& path) override;
  Result<std::unique_ptr<WritableFile>> createFile(const Path& path) override;
  Result<std::vector<std::string>> listFolder(const Path& path) override;

 private:
  friend class CrashingWritableFile;
  using NodeId = std::size_t;

  // A file or folder: one inode, whatever names it has had.
  struct Node {
    bool folder = false;
    std::string content;                    // durable content of a file
    std::optional<FileTime> date;           // its date when it became durable
    std::map<std::string, NodeId> entries;  // durable entries of a folder
  };

  // Counts a changing call; false when the power is gone (or goes now).
  bool enterChanging();
  std::optional<PlatformError> powerError(const Path& path) const;
  bool tracked(const Path& path) const;
  Path normal(const Path& path) const;
  std::optional<NodeId> liveNode(const Path& path) const;
  // The real item's modification date, or none when it cannot be had.
  std::optional<FileTime> realDate(const Path& path) const;
  std::optional<Path> livePath(NodeId node) const;
  NodeId addNode(Node node);

  // Adds the real item at `path` (and all inside it) as durable as it is.
  NodeId scanDurable(const Path& path);
  void forgetLiveUnder(const Path& path);
  void moveLive(const Path& from, const Path& to);
  void reset();
  void writeDurableTree(NodeId folder, const Path& path) const;
  void collectDurableFiles(NodeId folder, const Path& relative,
                           std::map<Path, std::string>& files) const;

  // Called by the files it created.
  Result<void> appendTo(NodeId node, std::size_t generation, std::string& written,
                        WritableFile& file, std::string_view bytes);
  Result<void> syncFile(NodeId node, std::size_t generation, const std::string& written,
                        const Path& createdAt);
  Result<void> closeFile(std::size_t generation, WritableFile& file, const Path& createdAt);

  const Path root_;
  mutable std::mutex mutex_;
  std::vector<Node> nodes_;      // by NodeId; the root is node 0
  std::map<Path, NodeId> live_;  // every item now in the tree, by path
  std::size_t generation_ = 0;   // bumped by restart(): older files fail
  int changingCalls_ = 0;
  std::optional<int> powerFailsAfter_;
  bool powerLost_ = false;
};

}  // namespace strivora::platform
