#include "host/inspector/inspector_server.h"

#include <dlfcn.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/inspector/inspector_api.h"
#include "host/inspector/inspector_page.h"
#include "platform/base/json.h"
#include "platform/base/url.h"
#include "platform/base/utf8.h"
#include "platform/files/container_search_paths.h"

namespace strivora::host {

namespace {

using httplib::Request;
using httplib::Response;

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr const char* kTokenHeader = "X-Inspector-Token";
constexpr const char* kJson = "application/json; charset=utf-8";

// Only the page's own scripts, styles and API; no other origin, no inline
// code, no frames, no plugins.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// On every answer.
const httplib::Headers kHeaders = {{"Content-Security-Policy", kContentSecurityPolicy},
                                   {"X-Content-Type-Options", "nosniff"},
                                   {"X-Frame-Options", "DENY"},
                                   {"Referrer-Policy", "no-referrer"},
                                   {"Cache-Control", "no-store"}};

// The HTTP module's entry, or why it cannot be had: the module missing or
// unloadable (its path and the loader's reason). The module is installed
// beside the executable as its default package is:
//   <prefix>/bin/strivora
//   <prefix>/lib/strivora/inspector-http.so
// and the build tree mirrors that layout (<build>/host/strivora and
// <build>/lib/strivora/), so no path of the building machine is compiled in.
platform::Result<MakeHttpService, std::string> loadHttpModule() {
  const platform::Result<platform::Path> executable = platform::executablePath();
  if (!executable) {
    return "cannot find the inspector's HTTP module: " + executable.error().description;
  }
  const platform::Path module =
      (executable.value().parent_path() / ".." / STRIVORA_INSPECTOR_MODULE).lexically_normal();
  // Local: the module's libraries stay out of the process's global scope.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return "cannot load the inspector's HTTP module, which is installed with strivora: " +
           (why ? std::string(why) : module.string());
  }
  auto make = reinterpret_cast<MakeHttpService>(dlsym(handle, STRIVORA_HTTP_SERVICE_ENTRY));
  if (!make) {
    dlclose(handle);
    return "the inspector's HTTP module " + module.string() +
           " has no entry (install it with this strivora)";
  }
  return make;
}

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
  for (unsigned char b : bytes) token += {kHex[b >> 4], kHex[b & 0xf]};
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

// The header's first value, or "". (The request's own lookups live in the
// HTTP library, which only the module links.)
std::string headerValue(const Request& request, const char* name) {
  const auto at = request.headers.find(name);
  return at == request.headers.end() ? std::string() : at->second;
}

struct Refusal {
  int status;
  std::string reason;
};

Refusal bodyTooLarge(std::size_t maxBodyBytes) {
  return {413, "the request body is larger than the inspector takes (" +
                   std::to_string(maxBodyBytes) + " bytes)"};
}

bool isDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the inspector asks of every request before it looks at its path:
// one Host and at most one Content-Length, a body framed only by its length
// or as chunked, never compressed, within the body limit, and a query of
// UTF-8 text. A request that breaks a rule is refused before its body is
// read.
std::optional<Refusal> headRefusal(const Request& request, std::size_t maxBodyBytes) {
  using platform::equalsIgnoringCase;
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
  const auto [first, last] = request.headers.equal_range("Content-Encoding");
  for (auto at = first; at != last; ++at) {
    if (!equalsIgnoringCase(at->second, "identity")) {
      return Refusal{415, "request bodies are taken as they are, not compressed"};
    }
  }
  const std::string length = headerValue(request, "Content-Length");
  if (lengths == 1 && !isDecimal(length)) return Refusal{400, "the Content-Length is not a number"};
  const std::uint64_t size = lengths == 1 ? std::stoull(length) : 0;
  if (size > maxBodyBytes) return bodyTooLarge(maxBodyBytes);
  if ((encodings == 1 || size > 0) && request.method != "POST") {
    return Refusal{400, "only a POST has a body"};
  }
  for (const auto& [name, value] : request.params) {
    if (!platform::isValidUtf8(name) || !platform::isValidUtf8(value)) {
      return Refusal{400, "the query is not UTF-8 text"};
    }
  }
  return std::nullopt;
}

// The library's own setters live in it, which only the module links.
void setContent(Response& res, std::string body, const char* type) {
  res.body = std::move(body);
  res.headers.erase("Content-Type");
  res.headers.emplace("Content-Type", type);
}

void sendJson(Response& res, const ApiAnswer& answer) {
  // What the store holds is UTF-8 text; an answer that is not is a fault
  // here, never sent on.
  if (!platform::isValidUtf8(answer.body)) {
    return sendJson(res, inspectorError(500, "the answer is not UTF-8 text"));
  }
  res.status = answer.status;
  setContent(res, answer.body, kJson);
}

void refuse(Response& res, int status, std::string why) {
  sendJson(res, inspectorError(status, std::move(why)));
}

}  // namespace

// The library catches what a route throws (no memory) and answers 500.
struct InspectorServer::Impl final : HttpRoutes {
  Impl(InspectorStore& s, InspectorOptions o) : store(s), options(o) {}

  InspectorStore& store;
  InspectorOptions options;
  std::unique_ptr<HttpService> http;
  std::string token = randomToken();
  std::uint16_t port = 0;  // 0 until bound

  bool hostAllowed(const Request& req) const {
    const std::string host = headerValue(req, "Host");
    const std::string suffix = ":" + std::to_string(port);
    return platform::equalsIgnoringCase(host, std::string(kLoopback) + suffix) ||
           platform::equalsIgnoringCase(host, "localhost" + suffix);
  }

  bool screen(const Request& req, Response& res) override {
    if (std::optional<Refusal> refusal = headRefusal(req, options.limits.maxBodyBytes)) {
      refuse(res, refusal->status, refusal->reason);
    } else if (!hostAllowed(req)) {
      refuse(res, 403, "this server answers only to 127.0.0.1 and localhost with its port");
    } else if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      refuse(res, 404, "no such request");
    } else if (req.path.starts_with("/api/") && !sameToken(headerValue(req, kTokenHeader), token)) {
      refuse(res, 403,
             "the API needs the inspector's token in the X-Inspector-Token header: open the "
             "address it printed");
    } else {
      return false;
    }
    return true;
  }

  bool get(const Request& req, Response& res) override {
    const std::string& path = req.path;
    if (path == "/") {
      setContent(res, std::string(inspectorPageHtml()), "text/html; charset=utf-8");
    } else if (path == "/app.js") {
      setContent(res, std::string(inspectorPageScript()), "text/javascript; charset=utf-8");
    } else if (path == "/app.css") {
      setContent(res, std::string(inspectorPageStyle()), "text/css; charset=utf-8");
    } else if (path == "/api/keys") {
      sendJson(res, inspectorKeys(store));
    } else if (path == "/api/value") {
      const auto key = req.params.find("key");
      if (key == req.params.end()) {
        refuse(res, 400, "expected a key parameter");
      } else {
        sendJson(res, inspectorValue(store, key->second));
      }
    } else if (path == "/api/export") {
      sendJson(res, inspectorExport(store));
      if (req.params.count("download") && res.status == 200) {
        res.headers.emplace("Content-Disposition", "attachment; filename=\"store.json\"");
      }
    } else if (path == "/api/check") {
      sendJson(res, inspectorCheck(store));
    } else if (path == "/api/device") {
      sendJson(res, inspectorDevice(store));
    } else {
      return false;
    }
    return true;
  }

  // The body of a POST as the API takes it, read to at most the limit
  // whatever its framing: UTF-8 text whose top-level object repeats no member
  // name, parsed (null when it is not JSON), or why not.
  platform::Result<platform::Value, Refusal> readBody(const Request& req,
                                                      const httplib::ContentReader& reader) const {
    const std::size_t limit = options.limits.maxBodyBytes;
    std::string text;
    if (const std::string length = headerValue(req, "Content-Length"); !length.empty()) {
      text.reserve(std::stoull(length));
    }
    bool tooLarge = false;
    const bool read = reader([&](const char* data, std::size_t size) {
      tooLarge = size > limit - text.size();
      if (!tooLarge) text.append(data, size);
      return !tooLarge;
    });
    if (tooLarge || http->bodyOverLimit()) return bodyTooLarge(limit);
    if (!read) return Refusal{400, "the request body was cut short or badly chunked"};
    if (!platform::isValidUtf8(text)) return Refusal{400, "the request body is not UTF-8 text"};
    platform::ParsedJson parsed = platform::parseJson(text, {.refuseRepeatedNames = true});
    if (parsed) return std::move(parsed).value();
    if (parsed.error().repeatedName) return Refusal{400, "the request body repeats a member name"};
    return platform::Value();
  }

  void post(const Request& req, Response& res, const httplib::ContentReader& reader) override {
    using Change = ApiAnswer (*)(InspectorStore&, const platform::Value&);
    static constexpr std::pair<std::string_view, Change> kChanges[] = {
        {"/api/write", inspectorWrite},
        {"/api/remove", inspectorRemove},
        {"/api/clear", [](InspectorStore& s, const platform::Value&) { return inspectorClear(s); }},
        {"/api/import", inspectorImport},
        {"/api/device", inspectorChangeDevice}};
    const auto change =
        std::ranges::find(kChanges, req.path, &std::pair<std::string_view, Change>::first);
    if (change == std::end(kChanges)) {
      refuse(res, 404, "no such request");
      return;
    }
    const platform::Result<platform::Value, Refusal> body = readBody(req, reader);
    if (body) {
      sendJson(res, change->second(store, body.value()));
    } else {
      refuse(res, body.error().status, body.error().reason);
    }
  }

  // Every answer of 400 or more, with a reason when it has none.
  void error(const Request&, Response& res) override {
    if (res.body.empty()) {
      refuse(res, res.status,
             res.status == 404 ? "no such request" : "the request cannot be taken as it is");
    }
  }
};

InspectorServer::InspectorServer(InspectorStore& store, InspectorOptions options)
    : impl_(std::make_unique<Impl>(store, options)) {}

InspectorServer::~InspectorServer() { stop(); }

platform::Result<void, std::string> InspectorServer::bind() {
  if (impl_->token.empty()) return std::string("cannot draw a random token: ") + strerror(errno);
  // Loaded once, and kept for the rest of the process.
  static const platform::Result<MakeHttpService, std::string> make = loadHttpModule();
  if (!make) return make.error();
  impl_->http.reset(make.value()(STRIVORA_VERSION, impl_->options.limits, kHeaders, *impl_));
  if (!impl_->http) {
    return std::string(
        "the inspector's HTTP module is of another build of strivora (install them "
        "together)");
  }
  std::string error;
  impl_->port = impl_->http->bindLoopback(impl_->options.port, error);
  if (impl_->port == 0) return error;
  return {};
}

platform::Result<void, std::string> InspectorServer::start() {
  if (impl_->port == 0) {
    if (auto bound = bind(); !bound) return bound;
  }
  impl_->http->start();
  return {};
}

void InspectorServer::stop() {
  if (impl_->http) impl_->http->stop();
}

std::uint16_t InspectorServer::port() const { return impl_->port; }
const std::string& InspectorServer::token() const { return impl_->token; }

std::string InspectorServer::address() const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(impl_->port) +
         "/#token=" + impl_->token;
}

}  // namespace strivora::host
