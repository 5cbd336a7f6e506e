// The Firebase client, as the shell meets it: one call at launch that
// configures the default app from the package's `GoogleService-Info.plist`.
//
// Unlike the rest of the platform layer, configure() raises on failure, as the
// real client does: a missing or unreadable configuration is a packaging
// fault that must stop the application, and nothing on the way catches it.
// Main thread only.
#pragma once

#include <optional>
#include <stdexcept>

#include "platform/base/log.h"
#include "platform/base/value.h"
#include "platform/files/app_package.h"

namespace strivora::platform {

// What configure() raises when the configuration cannot be had.
class FirebaseConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FirebaseClient {
 public:
  virtual ~FirebaseClient() = default;
  // Configures the default app with the default configuration. Raises
  // FirebaseConfigurationError when the configuration is missing or unreadable.
  virtual void configure() = 0;
};

// The stand-in: reads the configuration from `package` and reports what it
// did on `log`. Both must outlive the client.
class DefaultFirebaseClient final : public FirebaseClient {
 public:
  DefaultFirebaseClient(const AppPackage& package, LogChannel& log)
      : package_(package), log_(log) {}

  void configure() override;

  // The configuration of the default app, once configured.
  const std::optional<Object>& options() const { return options_; }

 private:
  const AppPackage& package_;
  LogChannel& log_;
  std::optional<Object> options_;
};

}  // namespace strivora::platform
