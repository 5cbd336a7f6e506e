// The inspector's HTTP module: the transport of http_transport.h over
// cpp-httplib. It knows nothing of the store or of the page: every request
// goes to strivora's handler, which screens, routes and answers it.
//
// Nothing but the entry function is exported, and nothing thrown leaves it:
// the handler's functions are C functions, and the library's own failures
// become statuses or failed calls.
#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <new>
#include <string>

#include "host/inspector/transport/http_transport.h"

struct StrivoraHttpExchange {
  const httplib::Request& request;
  httplib::Response& response;
};

struct StrivoraHttpServer {
  StrivoraHttpHandler handler;
  httplib::Server server;
};

namespace {

StrivoraText text(const std::string& s) { return {s.data(), s.size()}; }

// A lookup's answer: a reference into the request, which outlives the call.
int found(const std::string& value, StrivoraText* out) {
  *out = text(value);
  return 1;
}

int header(const StrivoraHttpExchange* e, const char* name, StrivoraText* value) {
  const auto at = e->request.headers.find(name);
  return at == e->request.headers.end() ? 0 : found(at->second, value);
}

int param(const StrivoraHttpExchange* e, const char* name, StrivoraText* value) {
  const auto at = e->request.params.find(name);
  return at == e->request.params.end() ? 0 : found(at->second, value);
}

// A response that cannot hold what it is given (no memory) fails as a whole.
void setHeader(StrivoraHttpExchange* e, const char* name, StrivoraText value) {
  try {
    e->response.set_header(name, std::string(value.data, value.size));
  } catch (...) {
    e->response.status = 500;
  }
}

void setContent(StrivoraHttpExchange* e, StrivoraText body, const char* contentType) {
  try {
    e->response.set_content(body.data, body.size, contentType);
  } catch (...) {
    e->response.status = 500;
  }
}

constexpr StrivoraHttpExchangeOps kOps{
    .method = [](const StrivoraHttpExchange* e) { return text(e->request.method); },
    .path = [](const StrivoraHttpExchange* e) { return text(e->request.path); },
    .body = [](const StrivoraHttpExchange* e) { return text(e->request.body); },
    .header = header,
    .param = param,
    .status = [](const StrivoraHttpExchange* e) { return e->response.status; },
    .hasContent = [](const StrivoraHttpExchange* e) { return e->response.body.empty() ? 0 : 1; },
    .setStatus = [](StrivoraHttpExchange* e, int status) { e->response.status = status; },
    .setHeader = setHeader,
    .setContent = setContent,
};

// Sends a GET or POST request to the handler; none it does not know is 404.
void route(StrivoraHttpServer* s, const httplib::Request& req, httplib::Response& res) {
  StrivoraHttpExchange exchange{req, res};
  if (!s->handler.route(s->handler.context, &kOps, &exchange)) res.status = 404;
}

void configure(StrivoraHttpServer* s, std::size_t maxBodyBytes) {
  httplib::Server& server = s->server;
  server.set_pre_routing_handler([s](const httplib::Request& req, httplib::Response& res) {
    StrivoraHttpExchange exchange{req, res};
    return s->handler.screen(s->handler.context, &kOps, &exchange)
               ? httplib::Server::HandlerResponse::Handled
               : httplib::Server::HandlerResponse::Unhandled;
  });
  // The library's default also sets SO_REUSEPORT, which would let a second
  // server share the port; a port in use must be a failure.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_payload_max_length(maxBodyBytes);
  server.set_error_handler([s](const httplib::Request& req, httplib::Response& res) {
    StrivoraHttpExchange exchange{req, res};
    s->handler.error(s->handler.context, &kOps, &exchange);
  });
  // Every path: the handler tells which exist.
  server.Get(".*",
             [s](const httplib::Request& req, httplib::Response& res) { route(s, req, res); });
  server.Post(".*",
              [s](const httplib::Request& req, httplib::Response& res) { route(s, req, res); });
}

StrivoraHttpServer* create(const StrivoraHttpHandler* handler, size_t maxBodyBytes) {
  try {
    auto* server = new StrivoraHttpServer{*handler, {}};
    configure(server, maxBodyBytes);
    return server;
  } catch (...) {
    return nullptr;
  }
}

uint16_t bind(StrivoraHttpServer* s, const char* host, uint16_t port, int* error) {
  *error = 0;
  try {
    errno = 0;
    if (port == 0) {
      const int bound = s->server.bind_to_any_port(host);
      if (bound > 0) return static_cast<uint16_t>(bound);
    } else if (s->server.bind_to_port(host, port)) {
      return port;
    }
    *error = errno;
  } catch (...) {
  }
  return 0;
}

void listen(StrivoraHttpServer* s) {
  try {
    s->server.listen_after_bind();
  } catch (...) {
  }
}

constexpr StrivoraHttpTransport kTransport{
    .version = STRIVORA_HTTP_TRANSPORT_VERSION,
    .exchange = &kOps,
    .create = create,
    .bind = bind,
    .listen = listen,
    .isRunning = [](const StrivoraHttpServer* s) { return s->server.is_running() ? 1 : 0; },
    .stop = [](StrivoraHttpServer* s) { s->server.stop(); },
    .destroy = [](StrivoraHttpServer* s) { delete s; },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const StrivoraHttpTransport*
strivora_http_transport(void) {
  return &kTransport;
}
