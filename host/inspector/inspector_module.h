// Finding and loading the inspector's HTTP module (http_service.h), which
// strivora loads only when the inspector runs. It is installed beside the
// executable as its default package is:
//   <prefix>/bin/strivora
//   <prefix>/lib/strivora/inspector-http.so
// and the build tree mirrors that layout (<build>/host/strivora and
// <build>/lib/strivora/), so no path of the building machine is compiled in.
//
// inspectorHttp() loads the module once and keeps it for the rest of the
// process; safe from any thread.
#pragma once

#include <string>

#include "host/inspector/http_service.h"
#include "platform/base/result.h"

namespace strivora::host {

// The module's entry, or why it cannot be had: the module missing or
// unloadable (its path and the loader's reason).
platform::Result<MakeHttpService, std::string> inspectorHttp();

}  // namespace strivora::host
