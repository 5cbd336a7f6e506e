#include "platform/framework/native_module.h"

namespace strivora::platform {

void ModuleRegistry::registerModule(std::string name, Factory factory) {
  // A later registration under the same name replaces the earlier factory and
  // keeps its place, so the runtime still creates one instance per name.
  for (auto& [registered, existing] : factories_) {
    if (registered == name) {
      existing = std::move(factory);
      return;
    }
  }
  factories_.emplace_back(std::move(name), std::move(factory));
}

}  // namespace strivora::platform
