// What the inspector asks of every request before it looks at its path:
// one Host and at most one Content-Length, a body framed only by its length
// or as chunked, never compressed, within the body limit, and a query of
// UTF-8 text. A request that breaks a rule is refused before its body is
// read. Stateless; safe from any thread.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace strivora::host {

struct Refusal {
  int status;
  std::string reason;
};

// Why the request's head cannot be taken, if it cannot.
std::optional<Refusal> headRefusal(const httplib::Request& request, std::size_t maxBodyBytes);

// The refusal of a body larger than `maxBodyBytes`.
Refusal bodyTooLarge(std::size_t maxBodyBytes);

// The header's first value, or "". (The request's own lookups live in the
// HTTP library, which only the module links.)
std::string headerValue(const httplib::Request& request, const char* name);

// How many members the top-level object of a valid JSON text holds, a
// repeated name counted each time (the parsed object keeps one of them).
std::size_t writtenMemberCount(std::string_view json);

}  // namespace strivora::host
