/*
 * Judges a request by its head alone and, separately, counts the members written in a JSON object.
 * The head checks run in a fixed order and the first broken rule decides the status. Repeated
 * headers are counted before their values are read, because headerValue() sees just the first one.
 * Nothing here keeps state between calls.
 */
#include "host/inspector/request_rules.h"

#include <algorithm>

#include "platform/base/url.h"
#include "platform/base/utf8.h"

namespace strivora::host {

namespace {

// The limit of 19 digits keeps std::stoull from overflowing: 9999999999999999999 still fits in 64
// unsigned bits. Signs, spaces and an empty value fail too.
bool isDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

using platform::equalsIgnoringCase;

}  // namespace

Refusal bodyTooLarge(std::size_t maxBodyBytes) {
  return {413, "the request body is larger than the inspector takes (" +
                   std::to_string(maxBodyBytes) + " bytes)"};
}

std::string headerValue(const httplib::Request& request, const char* name) {
  const auto at = request.headers.find(name);
  return at == request.headers.end() ? std::string() : at->second;
}

std::optional<Refusal> headRefusal(const httplib::Request& request, std::size_t maxBodyBytes) {
  if (request.headers.count("Host") > 1) {
    return Refusal{400, "a request has one Host header"};
  }
  const std::size_t lengths = request.headers.count("Content-Length");
  const std::size_t encodings = request.headers.count("Transfer-Encoding");
  if (lengths > 1) return Refusal{400, "a request has at most one Content-Length header"};
  if (encodings > 0 &&
      (encodings > 1 ||
       !equalsIgnoringCase(headerValue(request, "Transfer-Encoding"), "chunked"))) {
    return Refusal{501, "the only transfer coding taken is chunked"};
  }
  if (lengths == 1 && encodings == 1) {
    return Refusal{400, "a request has a Content-Length or is chunked, not both"};
  }
  // A repeated Content-Encoding is allowed, so each value has to be checked, not just the first.
  const auto [first, last] = request.headers.equal_range("Content-Encoding");
  for (auto at = first; at != last; ++at) {
    if (!equalsIgnoringCase(at->second, "identity")) {
      return Refusal{415, "request bodies are taken as they are, not compressed"};
    }
  }
  const std::string length = headerValue(request, "Content-Length");
  if (lengths == 1 && !isDecimal(length)) return Refusal{400, "the Content-Length is not a number"};
  if (lengths == 1 && std::stoull(length) > maxBodyBytes) {
    return bodyTooLarge(maxBodyBytes);
  }
  // A Content-Length of 0 counts as no body, so a GET that sends one passes.
  const bool hasBody = encodings == 1 || (lengths == 1 && std::stoull(length) > 0);
  if (hasBody && request.method != "POST") return Refusal{400, "only a POST has a body"};
  for (const auto& [name, value] : request.params) {
    if (!platform::isValidUtf8(name) || !platform::isValidUtf8(value)) {
      return Refusal{400, "the query is not UTF-8 text"};
    }
  }
  return std::nullopt;
}

// Counts the commas at depth 1 and adds one: {"a":1,"b":[2,3],"a":4} has two there, the one in the
// array being at depth 2, which gives 3.
std::size_t writtenMemberCount(std::string_view json) {
  std::size_t commas = 0;
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  bool any = false;
  for (char c : json) {
    if (inString) {
      // The character after a backslash is skipped, so \" does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      // A string opening at depth 1 shows the object has a member; without this, {} would count as
      // 1.
      any = any || depth == 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      ++commas;
    }
  }
  return any ? commas + 1 : 0;
}

}  // namespace strivora::host
