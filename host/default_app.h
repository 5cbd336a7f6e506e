// The application package strivora uses when --app names none: the one
// installed beside the executable. An installation lays out
//   <prefix>/bin/strivora
//   <prefix>/share/strivora/Strivora.app
// and the build tree mirrors it (<build>/host/strivora and a link
// <build>/share/strivora/Strivora.app to the repository's example package),
// so the same rule serves an installed, a copied and a freshly built binary,
// and no path of the machine that built it is compiled in.
//
// defaultAppPackage() works the answer out once; safe from any thread.
#pragma once

#include "platform/base/path.h"

namespace strivora::host {

// <executable's folder>/../share/strivora/Strivora.app, with links resolved
// when it exists (so a build tree shows the repository's package), or as
// written when it does not.
platform::Path appPackageBeside(const platform::Path& executable);

// appPackageBeside(the running executable); empty when the executable's own
// path cannot be read.
const platform::Path& defaultAppPackage();

}  // namespace strivora::host
