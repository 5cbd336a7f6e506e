/*
 * Both logs append to a vector under their own mutex, and every accessor takes the same mutex.
 * Text arrives as a view and is stored as a string of its own, so the writer's buffer may go
 * afterwards.
 */
#include "platform/fakes/recording_log.h"

#include <algorithm>

namespace strivora::platform::fakes {

void RecordingLogChannel::log(LogLevel level, std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.push_back(Line{level, std::string(text)});
}

std::vector<RecordingLogChannel::Line> RecordingLogChannel::lines() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the guard unlocks, so later writes cannot touch what the caller holds.
  return lines_;
}

bool RecordingLogChannel::contains(LogLevel level, std::string_view part) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const Line& line) {
    // Level and text must match on the same line. The search is case-sensitive, and an empty part
    // matches every line of that level.
    return line.level == level && line.text.find(part) != std::string::npos;
  });
}

void RecordingLogChannel::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void RecordingSystemLog::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(text);
}

std::vector<std::string> RecordingSystemLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool RecordingSystemLog::contains(std::string_view part) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

void RecordingSystemLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace strivora::platform::fakes
