// Test-only: where an inspector listens, read from the address it prints.
#pragma once

#include <regex>
#include <string>

namespace strivora::testing {

struct Address {
  int port = 0;
  std::string token;
};

// The port and token of the first inspector address in `text`; port 0 when
// there is none.
inline Address parseAddress(const std::string& text) {
  static const std::regex kAddress(R"(http://127\.0\.0\.1:([0-9]+)/#token=([0-9a-f]{64}))");
  std::smatch match;
  if (!std::regex_search(text, match, kAddress)) return {};
  return {std::stoi(match[1]), match[2]};
}

}  // namespace strivora::testing
