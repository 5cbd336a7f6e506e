#include "host/inspector/inspector_server.h"

#include <httplib.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "host/inspector/inspector_api.h"
#include "host/inspector/inspector_page.h"
#include "platform/base/json.h"

namespace strivora::host {

namespace {

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr const char* kTokenHeader = "X-Inspector-Token";
constexpr const char* kJson = "application/json; charset=utf-8";

// Only the page's own scripts, styles and API; no other origin, no inline
// code, no frames, no plugins.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// 256 bits from the kernel's generator, as hexadecimal; empty when it fails.
std::string randomToken() {
  std::array<unsigned char, 32> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

// Compares in time that depends on the length only.
bool sameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return differ == 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value of cookie `name` in a Cookie header, if any.
std::string cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return {};
}

void sendJson(httplib::Response& res, const ApiAnswer& answer) {
  res.status = answer.status;
  res.set_content(answer.body, kJson);
}

void refuse(httplib::Response& res, int status, std::string_view why) {
  std::string body = "{\"error\":";
  platform::appendJsonString(body, why);
  body += '}';
  res.status = status;
  res.set_content(body, kJson);
}

}  // namespace

struct InspectorServer::Impl {
  Impl(InspectorStore& s, InspectorOptions o) : store(s), options(o) {}

  InspectorStore& store;
  InspectorOptions options;
  httplib::Server server;
  std::thread thread;
  std::string token = randomToken();
  std::uint16_t port = 0;

  std::string cookieName() const { return "strivora_inspector_" + std::to_string(port); }

  bool hostAllowed(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    const std::string suffix = ":" + std::to_string(port);
    return equalsIgnoringCase(host, std::string(kLoopback) + suffix) ||
           equalsIgnoringCase(host, "localhost" + suffix);
  }

  // Whether the request carries the token where its method allows it.
  bool authorized(const httplib::Request& req) const {
    if (sameToken(req.get_header_value(kTokenHeader), token)) return true;
    if (req.method != "GET" && req.method != "HEAD") return false;
    return sameToken(req.get_param_value("token"), token) ||
           sameToken(cookieValue(req.get_header_value("Cookie"), cookieName()), token);
  }

  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    if (!hostAllowed(req)) {
      refuse(res, 403, "this server answers only to 127.0.0.1 and localhost with its port");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!authorized(req)) {
      refuse(res, 403,
             req.method == "GET" || req.method == "HEAD"
                 ? "the inspector's token is missing or wrong: open the address it printed"
                 : "changes need the inspector's token in the X-Inspector-Token header");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void routes() {
    server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    // The library's default also sets SO_REUSEPORT, which would let a second
    // server share the port; a port in use must be a failure.
    server.set_socket_options([](socket_t socket) {
      int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(options.maxBodyBytes);
    server.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
      if (res.status == 413) {
        refuse(res, 413,
               "the request body is larger than the inspector takes (" +
                   std::to_string(options.maxBodyBytes) + " bytes)");
      } else if (res.body.empty()) {
        refuse(res, res.status, "no such request");
      }
    });

    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      std::string page(inspectorPageHtml());
      const std::string placeholder = "{{TOKEN}}";
      if (std::size_t at = page.find(placeholder); at != std::string::npos) {
        page.replace(at, placeholder.size(), token);
      }
      res.set_header("Set-Cookie",
                     cookieName() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_content(page, "text/html; charset=utf-8");
    });
    server.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(inspectorPageScript()), "text/javascript; charset=utf-8");
    });
    server.Get("/app.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(inspectorPageStyle()), "text/css; charset=utf-8");
    });

    server.Get("/api/keys", [this](const httplib::Request&, httplib::Response& res) {
      sendJson(res, inspectorKeys(store));
    });
    server.Get("/api/value", [this](const httplib::Request& req, httplib::Response& res) {
      if (!req.has_param("key")) return refuse(res, 400, "expected a key parameter");
      sendJson(res, inspectorValue(store, req.get_param_value("key")));
    });
    server.Get("/api/export", [this](const httplib::Request& req, httplib::Response& res) {
      sendJson(res, inspectorExport(store));
      if (req.has_param("download") && res.status == 200) {
        res.set_header("Content-Disposition", "attachment; filename=\"store.json\"");
      }
    });
    server.Get("/api/check", [this](const httplib::Request&, httplib::Response& res) {
      sendJson(res, inspectorCheck(store));
    });
    server.Post("/api/write", [this](const httplib::Request& req, httplib::Response& res) {
      sendJson(res, inspectorWrite(store, req.body));
    });
    server.Post("/api/remove", [this](const httplib::Request& req, httplib::Response& res) {
      sendJson(res, inspectorRemove(store, req.body));
    });
    server.Post("/api/clear", [this](const httplib::Request&, httplib::Response& res) {
      sendJson(res, inspectorClear(store));
    });
    server.Post("/api/import", [this](const httplib::Request& req, httplib::Response& res) {
      sendJson(res, inspectorImport(store, req.body));
    });
  }
};

InspectorServer::InspectorServer(InspectorStore& store, InspectorOptions options)
    : impl_(std::make_unique<Impl>(store, options)) {}

InspectorServer::~InspectorServer() { stop(); }

platform::Result<void, std::string> InspectorServer::start() {
  if (impl_->token.empty()) return std::string("cannot draw a random token: ") + strerror(errno);
  impl_->routes();
  const std::string host(kLoopback);
  if (impl_->options.port == 0) {
    const int port = impl_->server.bind_to_any_port(host);
    if (port <= 0) return std::string("cannot listen on ") + host;
    impl_->port = static_cast<std::uint16_t>(port);
  } else {
    if (!impl_->server.bind_to_port(host, impl_->options.port)) {
      return "cannot listen on " + host + ":" + std::to_string(impl_->options.port) + ": " +
             strerror(errno);
    }
    impl_->port = impl_->options.port;
  }
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() only stops a server that has begun to listen.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

void InspectorServer::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
}

std::uint16_t InspectorServer::port() const { return impl_->port; }
const std::string& InspectorServer::token() const { return impl_->token; }

std::string InspectorServer::address() const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(impl_->port) +
         "/?token=" + impl_->token;
}

}  // namespace strivora::host
