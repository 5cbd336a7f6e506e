// Test-only: the text of a small XML property list whose root dictionary
// holds the given text values, for configuration files that tests write.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace strivora::platform::fakes {

inline std::string xmlPropertyList(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, text] : texts) {
    out += "  <key>" + key + "</key>\n  <string>" + text + "</string>\n";
  }
  return out + "</dict>\n</plist>\n";
}

}  // namespace strivora::platform::fakes
