// The check of a port option (`store serve --port`, `run --inspect-port`): a
// decimal number from 0 to 65535 and nothing else, so that neither an empty
// text nor another base (0x50, or 080 read as octal) names a port other than
// the one meant.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>

namespace strivora::host {

inline CLI::Validator decimalPort() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const bool digits =
            !text.empty() && text.size() <= 5 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Leading zeros go, or the number would be read as octal.
        if (digits && std::stoul(text) <= 65535) {
          text = std::to_string(std::stoul(text));
          return {};
        }
        return "a port is a decimal number from 0 to 65535, not '" + text + "'";
      },
      "PORT");
}

}  // namespace strivora::host
