// Test-only: a forwarding wrapper around any application package that
// journals every resource lookup as "package.pathForResource <name>.<ext>",
// so that a test can see when a lookup happened relative to other calls.
// As thread-safe as the package it wraps.
#pragma once

#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/fakes/call_journal.h"
#include "platform/files/app_package.h"

namespace strivora::platform::fakes {

class JournalingAppPackage final : public AppPackage {
 public:
  // `package` and `journal` must outlive the wrapper.
  JournalingAppPackage(const AppPackage& package, CallJournal& journal)
      : package_(package), journal_(journal) {}

  Path path() const override { return package_.path(); }
  std::string bundleIdentifier() const override { return package_.bundleIdentifier(); }
  std::optional<Value> infoValue(const std::string& key) const override {
    return package_.infoValue(key);
  }
  std::optional<Path> pathForResource(const std::string& name,
                                      const std::string& extension) const override {
    journal_.record("package.pathForResource " + name + "." + extension);
    return package_.pathForResource(name, extension);
  }

 private:
  const AppPackage& package_;
  CallJournal& journal_;
};

}  // namespace strivora::platform::fakes
