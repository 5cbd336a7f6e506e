// One request of the inspector's HTTP module and its response, seen from
// strivora: a thin view over the module's C functions
// (transport/http_transport.h) with C++ types. What it hands out points into
// the request, valid while the module's call into strivora lasts.
//
// Used on the one server thread that serves the request.
#pragma once

#include <optional>
#include <string_view>

#include "host/inspector/transport/http_transport.h"

namespace strivora::host {

class HttpExchange {
 public:
  HttpExchange(const StrivoraHttpExchangeOps& ops, StrivoraHttpExchange* exchange)
      : ops_(ops), exchange_(exchange) {}

  std::string_view method() const { return view(ops_.method(exchange_)); }
  std::string_view path() const { return view(ops_.path(exchange_)); }
  std::string_view body() const { return view(ops_.body(exchange_)); }
  // The header's first value, if the request has it.
  std::optional<std::string_view> header(const char* name) const {
    StrivoraText value{};
    if (!ops_.header(exchange_, name, &value)) return std::nullopt;
    return view(value);
  }
  // The query (or form) parameter's value, if the request has it.
  std::optional<std::string_view> param(const char* name) const {
    StrivoraText value{};
    if (!ops_.param(exchange_, name, &value)) return std::nullopt;
    return view(value);
  }
  int status() const { return ops_.status(exchange_); }
  bool hasContent() const { return ops_.hasContent(exchange_) != 0; }

  void setStatus(int status) { ops_.setStatus(exchange_, status); }
  void setHeader(const char* name, std::string_view value) {
    ops_.setHeader(exchange_, name, {value.data(), value.size()});
  }
  void setContent(std::string_view body, const char* contentType) {
    ops_.setContent(exchange_, {body.data(), body.size()}, contentType);
  }

 private:
  static std::string_view view(StrivoraText text) {
    return text.size == 0 ? std::string_view() : std::string_view(text.data, text.size);
  }

  const StrivoraHttpExchangeOps& ops_;
  StrivoraHttpExchange* exchange_;
};

}  // namespace strivora::host
