// Claiming the container a command works on: the host's rule that one process
// owns a container at a time. The claim is taken before anything touches the
// container (the store's take-over of earlier folders included) and held as
// long as the returned lock lives. A command that cannot claim the container
// touches nothing and ends with status 1.
//
// Thread-safety: call from the main thread, before the store is created.
#pragma once

#include <optional>
#include <ostream>

#include "platform/base/path.h"
#include "platform/files/container_lock.h"

namespace strivora::host {

enum class MissingContainer {
  kCreate,  // `strivora run`: a missing container is made, as the app's first start makes one
  kRefuse,  // `strivora store`: works on existing containers only
};

struct ContainerClaim {
  platform::ContainerLock lock;
  // Whether this claim made the container, and synced the folder holding
  // it. A container that was there already may have been made by a process
  // that died before that sync: the store's first change syncs it then
  // (StoreHost), so that a launch that only reads syncs nothing.
  bool made = false;
};

// The claim on `container`, or none after a message to `err` that names the
// container and says why (another process is using it, it is missing, or it
// cannot be locked).
std::optional<ContainerClaim> claimContainer(const platform::Path& container,
                                             MissingContainer missing, std::ostream& err);

// The exit status of a command that could not claim its container.
inline constexpr int kContainerUnavailable = 1;

}  // namespace strivora::host
