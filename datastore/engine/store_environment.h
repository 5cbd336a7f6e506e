// The platform services a store reaches the world through. The references
// must outlive every store that uses them; each service is thread-safe.
#pragma once

#include "platform/base/log.h"
#include "platform/files/app_package.h"
#include "platform/files/file_manager.h"

namespace strivora::datastore {

struct StoreEnvironment {
  platform::FileManager& files;
  const platform::SearchPaths& searchPaths;
  const platform::AppPackage& package;
  platform::LogChannel& log;
  platform::SystemLog& systemLog;
};

}  // namespace strivora::datastore
