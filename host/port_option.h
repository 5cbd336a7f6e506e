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
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
          return c >= '0' && c <= '9';
        });
        // Leading zeros go, or the number would be read as octal.
        const std::size_t first = text.find_first_not_of('0');
        const std::string number = first == std::string::npos ? "0" : text.substr(first);
        if (digits && number.size() <= 5 && std::stoul(number) <= 65535) {
          text = number;
          return {};
        }
        return "a port is a decimal number from 0 to 65535, not '" + text + "'";
      },
      "PORT");
}

}  // namespace strivora::host
