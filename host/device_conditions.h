// The device's conditions in a session: a locked device's data protection, a
// full disk, and the memory warning, switched by the bridge's "device"
// requests and the inspector's switches, or held from the start (`strivora
// run --locked`, `--disk-full`).
// The files layer carries them out (platform::ConditionedFileManager); the
// store and the shell only meet the platform's errors and notification.
//
// change() is safe from any thread, except that the memory warning is
// delivered on the calling thread, which on the device is the main thread.
// The caller orders a change after the requests before it (the bridge
// drains them first).
#pragma once

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/base/low_memory.h"
#include "platform/files/conditioned_file_manager.h"

namespace strivora::host {

enum class DeviceChange { kLock, kUnlock, kFillDisk, kFreeDisk, kMemoryWarning };

// The change named as a request names it ("lock", "fillDisk", ...), or none.
inline std::optional<DeviceChange> deviceChangeNamed(std::string_view name) {
  // In the order of DeviceChange.
  constexpr std::string_view kNames[] = {"lock", "unlock", "fillDisk", "freeDisk", "memoryWarning"};
  const auto* found = std::ranges::find(kNames, name);
  if (found == std::end(kNames)) return std::nullopt;
  return static_cast<DeviceChange>(found - std::begin(kNames));
}
// The names there are, for an error message.
inline constexpr std::string_view kDeviceChangeNames =
    "\"lock\", \"unlock\", \"fillDisk\", \"freeDisk\" or \"memoryWarning\"";

// The conditions that last (a memory warning is a moment, not a state).
struct DeviceState {
  bool locked = false;
  bool diskFull = false;
};

class DeviceConditions {
 public:
  // `files` and `warnings` must outlive this object.
  DeviceConditions(platform::ConditionedFileManager& files, platform::LowMemoryWarnings& warnings)
      : files_(files), warnings_(warnings) {}

  // Returns once the change holds (the memory warning has been delivered).
  void change(DeviceChange change) {
    switch (change) {
      case DeviceChange::kLock:
      case DeviceChange::kUnlock:
        return files_.setLocked(change == DeviceChange::kLock);
      case DeviceChange::kFillDisk:
      case DeviceChange::kFreeDisk:
        return files_.setDiskFull(change == DeviceChange::kFillDisk);
      case DeviceChange::kMemoryWarning:
        return warnings_.post();
    }
  }
  DeviceState state() const { return {files_.locked(), files_.diskFull()}; }

 private:
  platform::ConditionedFileManager& files_;
  platform::LowMemoryWarnings& warnings_;
};

}  // namespace strivora::host
