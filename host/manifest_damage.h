// What keeps a store from answering with all that its manifest holds, as a
// `strivora store` command finds out before it changes anything: a manifest
// that does not parse (the store then answers as if it held nothing and
// would replace it at its next change), that is not UTF-8 or cannot be read
// (the store answers every operation but Clear with that error), or that
// holds members neither text nor null (the store reads them as no value and
// would drop them at its next change).
//
// ManifestLogWatch is thread-safe as its target is; describeManifestDamage()
// runs while no store works on the container's files.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "datastore/engine/store_error.h"
#include "platform/base/log.h"
#include "platform/files/file_manager.h"

namespace strivora::host {

// A log channel that passes every line on to `target`, noting the line with
// which the store starts over from a manifest that does not parse: the
// store's own verdict on its manifest.
class ManifestLogWatch final : public platform::LogChannel {
 public:
  // `target` must outlive this object.
  explicit ManifestLogWatch(platform::LogChannel& target) : target_(target) {}

  void log(platform::LogLevel level, std::string_view text) override;

  // Whether the store has found its manifest not to parse.
  bool sawUnparsable() const { return unparsable_.load(); }

 private:
  platform::LogChannel& target_;
  std::atomic<bool> unparsable_{false};
};

// The damage of the manifest at `manifest`, for people ("the manifest PATH
// does not parse, so the store answers as if it held nothing"), or none. `setupError`: the error of
// the store's setup, none when it set up; `watch`: the store's log channel. The text is read again
// only to look for members of other kinds.
std::optional<std::string> describeManifestDamage(
    const std::optional<datastore::StoreError>& setupError, const ManifestLogWatch& watch,
    platform::FileManager& files, const platform::Path& manifest);

}  // namespace strivora::host
