// The Firebase client, as the shell meets it: one call at launch that
// configures the default app from the package's `GoogleService-Info.plist`.
//
// A missing or unreadable configuration is a packaging fault that must stop
// the application: the real client raises, and nothing on the way catches it,
// so the process ends. Here configure() answers the failure as a value, and
// the application delegate ends the launch with its message.
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/base/log.h"
#include "platform/base/result.h"
#include "platform/base/value.h"
#include "platform/files/app_package.h"

namespace strivora::platform {

// Why the default app could not be configured, in the client's words
// ("Firebase could not be configured: ...").
struct FirebaseConfigurationError {
  std::string message;
};

class FirebaseClient {
 public:
  virtual ~FirebaseClient() = default;
  // Configures the default app with the default configuration. Fails when
  // the configuration is missing or unreadable.
  [[nodiscard]] virtual Result<void, FirebaseConfigurationError> configure() = 0;
};

// The stand-in: reads the configuration from `package` and reports what it
// did on `log`. Both must outlive the client.
class DefaultFirebaseClient final : public FirebaseClient {
 public:
  DefaultFirebaseClient(const AppPackage& package, LogChannel& log)
      : package_(package), log_(log) {}

  Result<void, FirebaseConfigurationError> configure() override;

  // The configuration of the default app, once configured.
  const std::optional<Object>& options() const { return options_; }

 private:
  const AppPackage& package_;
  LogChannel& log_;
  std::optional<Object> options_;
};

}  // namespace strivora::platform
