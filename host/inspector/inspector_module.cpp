/*
 * Resolves the module's path from the running executable, opens it and looks up its entry
 * function. Each step that fails returns its reason as text in place of the function.
 */
#include "host/inspector/inspector_module.h"

#include <dlfcn.h>

#include "platform/files/executable_path.h"

namespace strivora::host {

namespace {

using Loaded = platform::Result<MakeHttpService, std::string>;

Loaded load() {
  const platform::Result<platform::Path> executable = platform::executablePath();
  if (!executable) {
    return "cannot find the inspector's HTTP module: " + executable.error().description;
  }
  const platform::Path module =
      (executable.value().parent_path() / ".." / STRIVORA_INSPECTOR_MODULE).lexically_normal();
  // Local: the module's libraries stay out of the process's global scope.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return "cannot load the inspector's HTTP module, which is installed with strivora: " +
           (why ? std::string(why) : module.string());
  }
  auto make = reinterpret_cast<MakeHttpService>(dlsym(handle, STRIVORA_HTTP_SERVICE_ENTRY));
  if (!make) {
    // Only the failed lookup closes the handle: on success the returned pointer leads into the
    // module's code, which has to stay mapped.
    dlclose(handle);
    return "the inspector's HTTP module " + module.string() +
           " has no entry (install it with this strivora)";
  }
  return make;
}

}  // namespace

platform::Result<MakeHttpService, std::string> inspectorHttp() {
  // A failure is kept as well, so later calls return the same error without another try.
  static const Loaded loaded = load();
  return loaded;
}

}  // namespace strivora::host
