// Where the running executable lives, so that the host can find what is
// installed beside it (its data under ../share) wherever it was installed or
// copied to, without a path compiled in.
//
// Safe from any thread: it only reads the process's own link.
#pragma once

#include "platform/base/path.h"
#include "platform/base/result.h"

namespace strivora::platform {

// The absolute path of the running executable, links resolved. Fails with
// the file error of reading /proc/self/exe (no procfs mounted, for example).
Result<Path> executablePath();

}  // namespace strivora::platform
