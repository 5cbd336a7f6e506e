/*
 * Serves the inspector's page and API over a transport loaded from a separate module. start()
 * makes the server with a table of three callbacks, binds it and runs its listening loop on a
 * thread that stop() joins. The callbacks lead to screen(), which sets the protective headers and
 * checks Host and token, to route(), which picks the page, an asset or an API function, and to
 * error(), which words the failures left without a body. They all pass through call(), which keeps
 * exceptions from leaving this side. The port found by bind() feeds the Host check and the
 * cookie's name.
 */
#include "host/inspector/inspector_server.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "host/inspector/http_exchange.h"
#include "host/inspector/inspector_api.h"
#include "host/inspector/inspector_module.h"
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
  // The kernel may hand over fewer bytes than asked for, so the loop goes on from where the last
  // call ended and retries when a signal interrupts it.
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // Each byte gives two digits, high half first: 0xa5 becomes "a5", and 32 bytes make 64
  // characters.
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

// Compares in time that depends on the length only.
bool sameToken(std::string_view given, std::string_view token) {
  // An empty token matches nothing. Without that test a request with no token, which orEmpty()
  // turns into "", would match it.
  if (given.size() != token.size() || token.empty()) return false;
  // Differences are gathered with OR and judged after the loop; leaving at the first mismatch
  // would show in the timing how many characters were right.
  unsigned char differ = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    differ |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return differ == 0;
}

// Folds only the ASCII letters A to Z, which is enough for the host names it is compared with.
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
    // The '=' must follow the name directly, so a search for strivora_inspector_80 does not take
    // the cookie strivora_inspector_8080. The size test comes first and keeps the index inside the
    // pair.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    // Without a further ';' this was the last pair. Otherwise the text up to and including the ';'
    // is dropped and the next pair's leading spaces are stripped above.
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return {};
}

void sendJson(HttpExchange& res, const ApiAnswer& answer) {
  res.setStatus(answer.status);
  res.setContent(answer.body, kJson);
}

// Gives the same {"error": text} shape as the API's failures, with the text escaped as a JSON
// string.
void refuse(HttpExchange& res, int status, std::string_view why) {
  std::string body = "{\"error\":";
  platform::appendJsonString(body, why);
  body += '}';
  res.setStatus(status);
  res.setContent(body, kJson);
}

std::string_view orEmpty(std::optional<std::string_view> text) { return text.value_or(""); }

}  // namespace

struct InspectorServer::Impl {
  Impl(InspectorStore& s, InspectorOptions o) : store(s), options(o) {}
  // The server is non-null only after start() has set the transport, so the pointer is good here.
  // The listening thread must have been joined by then.
  ~Impl() {
    if (server) transport->destroy(server);
  }

  InspectorStore& store;
  InspectorOptions options;
  const StrivoraHttpTransport* transport = nullptr;
  StrivoraHttpServer* server = nullptr;
  std::thread thread;
  // Drawn when the object is made, not in start(), and empty when the draw failed, which start()
  // checks.
  std::string token = randomToken();
  // The port really bound, 0 until bind() succeeds; options.port keeps what was asked for.
  std::uint16_t port = 0;

  // Browsers share cookies between the ports of a host, so the port is part of the name; otherwise
  // two inspectors running at once would overwrite each other's cookie.
  std::string cookieName() const { return "strivora_inspector_" + std::to_string(port); }

  // The whole header is compared, port included. With port 8080, "localhost:8080" passes and plain
  // "localhost" does not.
  bool hostAllowed(const HttpExchange& req) const {
    const std::string_view host = orEmpty(req.header("Host"));
    const std::string suffix = ":" + std::to_string(port);
    return equalsIgnoringCase(host, std::string(kLoopback) + suffix) ||
           equalsIgnoringCase(host, "localhost" + suffix);
  }

  // Whether the request carries the token where its method allows it.
  bool authorized(const HttpExchange& req) const {
    if (sameToken(orEmpty(req.header(kTokenHeader)), token)) return true;
    // Past this line the query and the cookie count, which a browser may send on behalf of another
    // site. Methods that can change the store stop here and need the header.
    if (req.method() != "GET" && req.method() != "HEAD") return false;
    return sameToken(orEmpty(req.param("token")), token) ||
           sameToken(cookieValue(orEmpty(req.header("Cookie")), cookieName()), token);
  }

  // True when the request was refused here and needs nothing more.
  bool screen(HttpExchange& res) {
    // The headers are set before the checks so that refusals carry them as well.
    res.setHeader("Content-Security-Policy", kContentSecurityPolicy);
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.setHeader("X-Frame-Options", "DENY");
    res.setHeader("Referrer-Policy", "no-referrer");
    res.setHeader("Cache-Control", "no-store");
    if (!hostAllowed(res)) {
      refuse(res, 403, "this server answers only to 127.0.0.1 and localhost with its port");
      return true;
    }
    if (!authorized(res)) {
      refuse(res, 403,
             res.method() == "GET" || res.method() == "HEAD"
                 ? "the inspector's token is missing or wrong: open the address it printed"
                 : "changes need the inspector's token in the X-Inspector-Token header");
      return true;
    }
    return false;
  }

  void page(HttpExchange& res) {
    std::string page(inspectorPageHtml());
    const std::string placeholder = "{{TOKEN}}";
    // Replaces the first placeholder only. The page text has to carry the token because scripts
    // cannot read the HttpOnly cookie set below.
    if (std::size_t at = page.find(placeholder); at != std::string::npos) {
      page.replace(at, placeholder.size(), token);
    }
    // With this cookie the browser's later loads of the script and the style pass authorized()
    // without a token in their addresses.
    res.setHeader("Set-Cookie", cookieName() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    res.setContent(page, "text/html; charset=utf-8");
  }

  // GET and HEAD requests; false when there is no such one.
  bool get(std::string_view path, HttpExchange& req) {
    if (path == "/") {
      page(req);
    } else if (path == "/app.js") {
      req.setContent(inspectorPageScript(), "text/javascript; charset=utf-8");
    } else if (path == "/app.css") {
      req.setContent(inspectorPageStyle(), "text/css; charset=utf-8");
    } else if (path == "/api/keys") {
      sendJson(req, inspectorKeys(store));
    } else if (path == "/api/value") {
      const std::optional<std::string_view> key = req.param("key");
      // Only a missing parameter is refused here; an empty key goes on to the store, which decides
      // about it.
      if (!key) {
        refuse(req, 400, "expected a key parameter");
      } else {
        sendJson(req, inspectorValue(store, *key));
      }
    } else if (path == "/api/export") {
      sendJson(req, inspectorExport(store));
      // Runs after sendJson, which sets the status it reads, so that an error answer is not saved
      // as store.json.
      if (req.param("download") && req.status() == 200) {
        req.setHeader("Content-Disposition", "attachment; filename=\"store.json\"");
      }
    } else if (path == "/api/check") {
      sendJson(req, inspectorCheck(store));
    } else {
      return false;
    }
    return true;
  }

  // POST requests, the ones that change the store; false when there is no
  // such one.
  bool post(std::string_view path, HttpExchange& req) {
    if (path == "/api/write") {
      sendJson(req, inspectorWrite(store, req.body()));
    } else if (path == "/api/remove") {
      sendJson(req, inspectorRemove(store, req.body()));
    } else if (path == "/api/clear") {
      sendJson(req, inspectorClear(store));
    } else if (path == "/api/import") {
      sendJson(req, inspectorImport(store, req.body()));
    } else {
      return false;
    }
    return true;
  }

  bool route(HttpExchange& req) {
    const std::string_view method = req.method();
    if (method == "GET" || method == "HEAD") return get(req.path(), req);
    // Methods other than GET, HEAD and POST give false whatever the path.
    return method == "POST" && post(req.path(), req);
  }

  void error(HttpExchange& res) {
    // The size refusal is worded first, whatever the exchange already holds. In other cases an
    // existing body stays, so the reasons given by screen() and the API are not overwritten.
    if (res.status() == 413) {
      refuse(res, 413,
             "the request body is larger than the inspector takes (" +
                 std::to_string(options.maxBodyBytes) + " bytes)");
    } else if (!res.hasContent()) {
      refuse(res, res.status(), "no such request");
    }
  }

  // The module's calls into the server: nothing thrown here may cross into
  // it, so what fails (no memory) answers 500.
  template <typename Step>
  static int call(void* context, const StrivoraHttpExchangeOps* ops, StrivoraHttpExchange* exchange,
                  Step step) {
    HttpExchange http(*ops, exchange);
    try {
      return step(*static_cast<Impl*>(context), http) ? 1 : 0;
    } catch (...) {
      // Returning 1 marks the request as dealt with, so the 500 stands as its outcome.
      http.setStatus(500);
      return 1;
    }
  }

  // The lambdas capture nothing, so they convert to the plain function pointers of the table; the
  // Impl reaches them through context. Its address must stay the same while the server exists,
  // which holding it by unique_ptr ensures.
  StrivoraHttpHandler handler() {
    return {
        .context = this,
        .screen =
            [](void* c, const StrivoraHttpExchangeOps* ops, StrivoraHttpExchange* e) {
              return call(c, ops, e, [](Impl& self, HttpExchange& x) { return self.screen(x); });
            },
        .route =
            [](void* c, const StrivoraHttpExchangeOps* ops, StrivoraHttpExchange* e) {
              return call(c, ops, e, [](Impl& self, HttpExchange& x) { return self.route(x); });
            },
        .error =
            [](void* c, const StrivoraHttpExchangeOps* ops, StrivoraHttpExchange* e) {
              call(c, ops, e, [](Impl& self, HttpExchange& x) {
                self.error(x);
                return true;
              });
            },
    };
  }

  platform::Result<void, std::string> bind() {
    const std::string host(kLoopback);
    int error = 0;
    port = transport->bind(server, host.c_str(), options.port, &error);
    if (port != 0) return {};
    // When any port would do there is no number to name, so the message gives the host alone.
    if (options.port == 0) return "cannot listen on " + host;
    return "cannot listen on " + host + ":" + std::to_string(options.port) + ": " + strerror(error);
  }
};

InspectorServer::InspectorServer(InspectorStore& store, InspectorOptions options)
    : impl_(std::make_unique<Impl>(store, options)) {}

// Stopping comes before impl_ is destroyed, because destroying a std::thread that is still
// joinable ends the process.
InspectorServer::~InspectorServer() { stop(); }

platform::Result<void, std::string> InspectorServer::start() {
  if (impl_->token.empty()) return std::string("cannot draw a random token: ") + strerror(errno);
  auto transport = inspectorTransport();
  if (!transport) return transport.error();
  impl_->transport = transport.value();
  const StrivoraHttpHandler handler = impl_->handler();
  impl_->server = impl_->transport->create(&handler, impl_->options.maxBodyBytes);
  if (!impl_->server) return std::string("cannot make the inspector's HTTP server");
  // Binding happens on the caller's thread, before the listening thread exists, so the failure can
  // be returned and the port is known before any request is screened.
  if (auto bound = impl_->bind(); !bound) return bound;
  impl_->thread = std::thread([this] { impl_->transport->listen(impl_->server); });
  // stop() only stops a server that has begun to listen.
  while (!impl_->transport->isRunning(impl_->server)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

void InspectorServer::stop() {
  // Not joinable means never started, failed to start or already stopped, so a second stop(), such
  // as the destructor's, does nothing.
  if (!impl_->thread.joinable()) return;
  impl_->transport->stop(impl_->server);
  // Waits until listen() has returned; only then may the server be destroyed.
  impl_->thread.join();
}

std::uint16_t InspectorServer::port() const { return impl_->port; }
const std::string& InspectorServer::token() const { return impl_->token; }

// Opening this address passes authorized() through the query parameter. It is usable only after a
// successful start(), as the port is 0 before that.
std::string InspectorServer::address() const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(impl_->port) +
         "/?token=" + impl_->token;
}

}  // namespace strivora::host
