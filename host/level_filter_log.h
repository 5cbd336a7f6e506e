// A log channel that passes the lines of a level and above on to another
// channel and drops the rest. Thread-safe as its target is.
#pragma once

#include <string_view>

#include "platform/base/log.h"

namespace strivora::host {

class LevelFilterLog final : public platform::LogChannel {
 public:
  // `target` must outlive this object.
  LevelFilterLog(platform::LogChannel& target, platform::LogLevel lowest)
      : target_(target), lowest_(lowest) {}

  void log(platform::LogLevel level, std::string_view text) override {
    if (level >= lowest_) target_.log(level, text);
  }

 private:
  platform::LogChannel& target_;
  platform::LogLevel lowest_;
};

}  // namespace strivora::host
