// The inspector's HTTP service: cpp-httplib with connections of our own
// (bounded_http_server.cpp), in a module that strivora loads only when the
// inspector runs (InspectorServer::bind()), so that no other start of the
// program loads the HTTP library and what it brings (TLS, compression).
//
// Both sides are built from this tree with one compiler: C++ types cross.
// The executable calls no function of the HTTP library itself, only what
// this header and httplib.h's structures (Request, Response, ContentReader)
// define inline: its routes read and fill those structures' members.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace strivora::host {

struct HttpLimits {
  std::size_t maxBodyBytes = 64 * 1024 * 1024;
  std::size_t maxConnections = 128;
  std::chrono::milliseconds headTimeout{5000};
  std::chrono::milliseconds stallTimeout{5000};
};

// What the service does with a request, called on the connection's thread.
class HttpRoutes {
 public:
  virtual ~HttpRoutes() = default;
  // Before the body is read: true when it has answered (a refusal).
  virtual bool screen(const httplib::Request& req, httplib::Response& res) = 0;
  // A GET or HEAD: false when there is no such request (404).
  virtual bool get(const httplib::Request& req, httplib::Response& res) = 0;
  // A POST, whose body it reads through the reader.
  virtual void post(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader) = 0;
  // Every answer of 400 or more, the service's own included; the service
  // ends the connection after it.
  virtual void error(const httplib::Request& req, httplib::Response& res) = 0;
};

class HttpService {
 public:
  virtual ~HttpService() = default;
  // Listens on 127.0.0.1:`port` (0: any free port) without serving yet;
  // answers the port, or 0 and why in `error`.
  virtual std::uint16_t bindLoopback(std::uint16_t port, std::string& error) = 0;
  virtual void start() = 0;
  // Wakes every connection wherever it waits and returns once their threads
  // have ended: a route in progress finishes, no client is waited for.
  virtual void stop() = 0;

  // From a route, about its request: whether the body's bytes on the wire
  // went past the limit (which failed the reader).
  virtual bool bodyOverLimit() const = 0;
};

// The module's one entry, found by this name: a new service, which the
// caller owns, with `headers` on every answer and `routes` (which must
// outlive it), or null when `version` is not the module's own (a module of
// another build, whose structures may differ, touches nothing of the
// caller's).
#define STRIVORA_HTTP_SERVICE_ENTRY "strivora_make_http_service"
using MakeHttpService = HttpService* (*)(const char* version, const HttpLimits& limits,
                                         const httplib::Headers& headers, HttpRoutes& routes);

}  // namespace strivora::host
