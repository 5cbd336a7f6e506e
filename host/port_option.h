// The check of a port option (`store serve --port`, `run --inspect-port`): a
// decimal number from 0 to 65535 and nothing else, so that neither an empty
// text nor another base (0x50, or 080 read as octal) names a port other than
// the one meant.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <string>
#include <system_error>

namespace strivora::host {

inline CLI::Validator decimalPort() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        unsigned long port = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, port);
        if (error == std::errc() && stop == end && port <= 65535) {
          // Written again without leading zeros, or it would be read as octal.
          text = std::to_string(port);
          return {};
        }
        return "a port is a decimal number from 0 to 65535, not '" + text + "'";
      },
      "PORT");
}

}  // namespace strivora::host
