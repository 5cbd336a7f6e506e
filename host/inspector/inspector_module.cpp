/*
 * Finds the HTTP module relative to the running executable, loads it with dlopen and checks its
 * version before handing out its transport table. Each way this can fail gives a text for the
 * user.
 */
#include "host/inspector/inspector_module.h"

#include <dlfcn.h>

#include "platform/files/executable_path.h"

namespace strivora::host {

namespace {

using Loaded = platform::Result<const StrivoraHttpTransport*, std::string>;

Loaded load() {
  const platform::Result<platform::Path> executable = platform::executablePath();
  if (!executable) {
    return "cannot find the inspector's HTTP module: " + executable.error().description;
  }
  const platform::Path module = inspectorModuleBeside(executable.value());
  // Local: the module's libraries (the HTTP library, TLS, compression) stay
  // out of the process's global symbol scope.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Read at once, because a later dl call would replace the loader's message.
    const char* why = dlerror();
    return "cannot load the inspector's HTTP module, which is installed with strivora: " +
           (why ? std::string(why) : module.string());
  }
  auto entry =
      reinterpret_cast<StrivoraHttpTransportEntry>(dlsym(handle, STRIVORA_HTTP_TRANSPORT_ENTRY));
  const StrivoraHttpTransport* transport = entry ? entry() : nullptr;
  // A missing entry symbol ends here too, as a null transport. The version is compared before any
  // function of the table is called.
  if (!transport || transport->version != STRIVORA_HTTP_TRANSPORT_VERSION) {
    dlclose(handle);
    return "the inspector's HTTP module " + module.string() +
           " does not belong to this strivora (install them together)";
  }
  // The handle is not closed on success: the table belongs to the module and must stay mapped.
  return transport;
}

}  // namespace

platform::Path inspectorModuleBeside(const platform::Path& executable) {
  return (executable.parent_path() / ".." / STRIVORA_INSPECTOR_MODULE).lexically_normal();
}

platform::Result<const StrivoraHttpTransport*, std::string> inspectorTransport() {
  // The outcome is kept either way, so after a failed load later calls get the same error without
  // another try.
  static const Loaded loaded = load();
  return loaded;
}

}  // namespace strivora::host
