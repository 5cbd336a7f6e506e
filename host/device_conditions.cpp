/*
 * Maps a request's word to a DeviceChange and carries it out: lock and disk changes set a
 * condition on the files layer, while a memory warning is only posted.
 */
#include "host/device_conditions.h"

namespace strivora::host {

std::optional<DeviceChange> deviceChangeNamed(std::string_view name) {
  if (name == "lock") return DeviceChange::kLock;
  if (name == "unlock") return DeviceChange::kUnlock;
  if (name == "fillDisk") return DeviceChange::kFillDisk;
  if (name == "freeDisk") return DeviceChange::kFreeDisk;
  if (name == "memoryWarning") return DeviceChange::kMemoryWarning;
  // The match is exact and case-sensitive: "Lock" gives none.
  return std::nullopt;
}

void DeviceConditions::change(DeviceChange change) {
  switch (change) {
    case DeviceChange::kLock:
    case DeviceChange::kUnlock:
      // kLock passes true here and kUnlock false.
      return files_.setLocked(change == DeviceChange::kLock);
    case DeviceChange::kFillDisk:
    case DeviceChange::kFreeDisk:
      return files_.setDiskFull(change == DeviceChange::kFillDisk);
    case DeviceChange::kMemoryWarning:
      return warnings_.post();
  }
}

}  // namespace strivora::host
