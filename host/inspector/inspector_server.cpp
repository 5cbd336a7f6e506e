#include "host/inspector/inspector_server.h"

#include <dlfcn.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "datastore/engine/store_names.h"
#include "datastore/engine/text_length.h"
#include "datastore/tools/store_check.h"
#include "host/store_check_output.h"
#include "platform/base/json.h"
#include "platform/base/url.h"
#include "platform/base/utf8.h"
#include "platform/files/container_search_paths.h"

namespace strivora::host {

// The page: plain HTML, CSS and JavaScript from host/inspector/page, built in
// as they are (inspector_page.cpp is generated from them at configure time).
std::string_view inspectorPageHtml();
std::string_view inspectorPageScript();
std::string_view inspectorPageStyle();

namespace {

using httplib::Request;
using httplib::Response;
using platform::Array;
using platform::Object;
using platform::Value;

// The JSON API, apart from HTTP. Every store access runs through the
// InspectorStore (on the store queue); bodies are parsed JSON texts (null when
// not JSON), answers JSON objects.
//
//   keys()        {"keys": [{"key", "size" (UTF-16 units), "inFile"}...]}
//   value(key)    {"key", "value" (text, or null when not stored)}
//   write(body)   {"key": text, "value": text}     -> {"errors": [text...]}
//   remove(body)  {"keys": [text...]}              -> {"errors": [...]}
//   clear()                                        -> {"errors": [...]}
//   exportAll()   the whole store as one object {key: value...}
//   import(body)  an object {key: text...}, written as one Write
//   check()       the report of `strivora store check --json`
//   device()      {"available": true, "locked": bool, "diskFull": bool}, or
//                 {"available": false} where the store runs on no device
//   changeDevice(body) {"change": "lock"|"unlock"|"fillDisk"|"freeDisk"|
//                 "memoryWarning"} -> device() once the change holds; 404
//                 where there is no device
//
// A request the API cannot take answers status 400 with {"error": text}; a
// store that cannot be set up answers 500 with {"error": text}.

struct ApiAnswer {
  int status = 200;
  std::string body;  // a JSON object
};

ApiAnswer answer(int status, const Object& object) { return {status, platform::toJson(object)}; }

ApiAnswer inspectorError(int status, std::string message) {
  return answer(status, Object{{"error", Value(std::move(message))}});
}

ApiAnswer storeGone() { return inspectorError(503, "the store is not available right now"); }

// Logs refused items as the store module does, and answers the messages.
ApiAnswer changeAnswer(datastore::Store& store, const datastore::StoreErrors& errors) {
  datastore::logRejections(store.process().environment().log, errors);
  Array messages;
  for (const datastore::StoreError& error : errors)
    messages.emplace_back(datastore::errorMessage(error));
  return answer(200, Object{{"errors", Value(std::move(messages))}});
}

const std::string* stringMember(const Value& body, std::string_view name) {
  const Value* member = body.isObject() ? body.asObject().find(name) : nullptr;
  return member && member->isString() ? &member->asString() : nullptr;
}

ApiAnswer readFailure(const datastore::ReadResult& read) {
  return inspectorError(500, read.errors.empty() ? "the store cannot be read"
                                                 : datastore::errorMessage(read.errors[0]));
}

template <typename Operation>
ApiAnswer onStore(InspectorStore& store, Operation operation) {
  std::optional<ApiAnswer> result;
  if (!store.run([&](datastore::Store& s) { result = operation(s); })) return storeGone();
  return std::move(*result);
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Every key with its value, read in one Read on the store queue, and handed
// to `respond`; an error answer when the store cannot be listed or read.
template <typename Answer>
ApiAnswer withAll(InspectorStore& inspected, Answer respond) {
  return onStore(inspected, [&](datastore::Store& store) {
    datastore::KeyListResult listed = store.listKeys();
    if (listed.error) return inspectorError(500, datastore::errorMessage(*listed.error));
    std::sort(listed.keys.begin(), listed.keys.end());
    const std::vector<datastore::KeyInput> inputs(listed.keys.begin(), listed.keys.end());
    datastore::ReadResult read = store.read(inputs);
    if (!read.values) return readFailure(read);
    Entries entries;
    for (std::size_t i = 0; i < listed.keys.size(); ++i) {
      // A key whose file cannot be read right now is left out; the check
      // report says why.
      if ((*read.values)[i]) {
        entries.emplace_back(std::move(listed.keys[i]), std::move(*(*read.values)[i]));
      }
    }
    return respond(entries);
  });
}

ApiAnswer inspectorKeys(InspectorStore& store) {
  return withAll(store, [](const Entries& entries) {
    Array keys;
    keys.reserve(entries.size());
    for (const auto& [key, value] : entries) {
      const std::size_t size = datastore::utf16Length(value);
      keys.emplace_back(Object{{"key", Value(key)},
                               {"size", Value(static_cast<std::int64_t>(size))},
                               {"inFile", Value(size > datastore::kInlineThreshold)}});
    }
    return answer(200, Object{{"keys", Value(std::move(keys))}});
  });
}

ApiAnswer inspectorValue(InspectorStore& store, std::string_view key) {
  return onStore(store, [&](datastore::Store& s) {
    const datastore::KeyInput input = key;
    datastore::ReadResult read = s.read({&input, 1});
    if (!read.values || !read.errors.empty()) return readFailure(read);
    std::optional<std::string>& value = (*read.values)[0];
    return answer(
        200, Object{{"key", Value(key)}, {"value", value ? Value(std::move(*value)) : Value()}});
  });
}

ApiAnswer inspectorWrite(InspectorStore& store, const Value& body) {
  const std::string* key = stringMember(body, "key");
  const std::string* value = stringMember(body, "value");
  if (!key || !value) return inspectorError(400, "expected {\"key\": text, \"value\": text}");
  const datastore::EntryInput entry{.key = *key, .value = *value};
  return onStore(store, [&](datastore::Store& s) { return changeAnswer(s, s.write({&entry, 1})); });
}

ApiAnswer inspectorRemove(InspectorStore& store, const Value& body) {
  const Value* keys = body.isObject() ? body.asObject().find("keys") : nullptr;
  if (!keys || !keys->isArray() || !std::ranges::all_of(keys->asArray(), &Value::isString)) {
    return inspectorError(400, "expected {\"keys\": [text...]}");
  }
  std::vector<datastore::KeyInput> inputs;
  for (const Value& k : keys->asArray()) inputs.emplace_back(k.asString());
  return onStore(store, [&](datastore::Store& s) { return changeAnswer(s, s.remove(inputs)); });
}

ApiAnswer inspectorClear(InspectorStore& store) {
  return onStore(store, [](datastore::Store& s) {
    datastore::StoreErrors errors;
    if (std::optional<datastore::StoreError> error = s.clear()) errors.push_back(std::move(*error));
    return changeAnswer(s, errors);
  });
}

ApiAnswer inspectorExport(InspectorStore& store) {
  return withAll(store, [](Entries& entries) {
    Object all;
    all.reserve(entries.size());
    for (auto& [key, value] : entries) all.appendUnique(key, Value(std::move(value)));
    return answer(200, all);
  });
}

ApiAnswer inspectorImport(InspectorStore& store, const Value& body) {
  if (!body.isObject())
    return inspectorError(400, "expected one JSON object whose values are texts");
  std::vector<datastore::EntryInput> entries;
  for (const auto& [key, value] : body.asObject()) {
    if (!value.isString()) {
      return inspectorError(400, "the value of \"" + key + "\" is not text; nothing was written");
    }
    entries.push_back({.key = key, .value = value.asString()});
  }
  return onStore(store, [&](datastore::Store& s) { return changeAnswer(s, s.write(entries)); });
}

ApiAnswer inspectorCheck(InspectorStore& store) {
  // On the store queue, so that no store operation runs while it looks.
  return onStore(store, [](datastore::Store& s) {
    return answer(200, checkReportJson(datastore::checkStore(s.process())));
  });
}

ApiAnswer inspectorDevice(InspectorStore& store) {
  const DeviceConditions* device = store.device();
  if (!device) return answer(200, Object{{"available", Value(false)}});
  const DeviceState state = device->state();
  return answer(200, Object{{"available", Value(true)},
                            {"locked", Value(state.locked)},
                            {"diskFull", Value(state.diskFull)}});
}

ApiAnswer inspectorChangeDevice(InspectorStore& store, const Value& body) {
  DeviceConditions* device = store.device();
  if (!device) {
    return inspectorError(
        404, "there is no device here: only a `strivora run --inspect` session has one");
  }
  const std::string* name = stringMember(body, "change");
  const std::optional<DeviceChange> change = name ? deviceChangeNamed(*name) : std::nullopt;
  if (!change) return inspectorError(400, "\"change\" must be " + std::string(kDeviceChangeNames));
  // In order with the bridge's requests, as its own device request: a
  // condition that lasts changes on the store queue, between two store
  // operations. The memory warning waits for the operations queued before it
  // and is then posted from here, off the store queue, as the device's main
  // thread posts it (that thread serves the bridge and takes no task).
  const bool warning = *change == DeviceChange::kMemoryWarning;
  if (!store.run([&](datastore::Store&) {
        if (!warning) device->change(*change);
      })) {
    return storeGone();
  }
  if (warning) device->change(*change);
  return inspectorDevice(store);
}

constexpr std::string_view kLoopback = "127.0.0.1";

// Only the page's own scripts, styles and API; no other origin, no inline
// code, no frames, no plugins.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

const httplib::Headers kHeaders = {{"Content-Security-Policy", kContentSecurityPolicy},
                                   {"X-Content-Type-Options", "nosniff"},
                                   {"X-Frame-Options", "DENY"},
                                   {"Referrer-Policy", "no-referrer"},
                                   {"Cache-Control", "no-store"}};

// The HTTP module's entry, or why it cannot be had (its path and the loader's
// reason). The module lies beside the executable as installed, as
// <prefix>/lib/strivora/inspector-http.so for <prefix>/bin/strivora, and the
// build tree mirrors that (<build>/lib/strivora/ for <build>/host/strivora),
// so no path of the building machine is compiled in.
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
  if (getentropy(bytes.data(), bytes.size()) != 0) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) token += {kHex[b >> 4], kHex[b & 0xf]};
  return token;
}

// Compares in time that depends on the length only.
bool sameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size() || token.empty()) return false;
  return std::transform_reduce(token.begin(), token.end(), given.begin(), 0, std::bit_or<>(),
                               std::bit_xor<>()) == 0;
}

// The header's first value, or "". (The request's own lookups live in the
// HTTP library, which only the module links.)
std::string headerValue(const Request& request, const char* name) {
  const auto at = request.headers.find(name);
  return at == request.headers.end() ? std::string() : at->second;
}

ApiAnswer bodyTooLarge(std::size_t maxBodyBytes) {
  return inspectorError(413, "the request body is larger than the inspector takes (" +
                                 std::to_string(maxBodyBytes) + " bytes)");
}

bool isDecimal(std::string_view text) {
  return !text.empty() && text.size() <= 19 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the inspector asks of every request before it looks at its path or
// reads its body: one Host and at most one Content-Length, a body framed only
// by its length or as chunked, never compressed, within the body limit, and a
// query of UTF-8 text.
std::optional<ApiAnswer> headRefusal(const Request& request, std::size_t maxBodyBytes) {
  using platform::equalsIgnoringCase;
  if (request.headers.count("Host") > 1) {
    return inspectorError(400, "a request has one Host header");
  }
  const std::size_t lengths = request.headers.count("Content-Length");
  const std::size_t encodings = request.headers.count("Transfer-Encoding");
  if (lengths > 1) return inspectorError(400, "a request has at most one Content-Length header");
  if (encodings > 0 &&
      (encodings > 1 ||
       !equalsIgnoringCase(headerValue(request, "Transfer-Encoding"), "chunked"))) {
    return inspectorError(501, "the only transfer coding taken is chunked");
  }
  if (lengths == 1 && encodings == 1) {
    return inspectorError(400, "a request has a Content-Length or is chunked, not both");
  }
  const auto [first, last] = request.headers.equal_range("Content-Encoding");
  if (!std::all_of(first, last,
                   [](const auto& h) { return equalsIgnoringCase(h.second, "identity"); })) {
    return inspectorError(415, "request bodies are taken as they are, not compressed");
  }
  const std::string length = headerValue(request, "Content-Length");
  if (lengths == 1 && !isDecimal(length))
    return inspectorError(400, "the Content-Length is not a number");
  const std::uint64_t size = lengths == 1 ? std::stoull(length) : 0;
  if (size > maxBodyBytes) return bodyTooLarge(maxBodyBytes);
  if ((encodings == 1 || size > 0) && request.method != "POST") {
    return inspectorError(400, "only a POST has a body");
  }
  for (const auto& [name, value] : request.params) {
    if (!platform::isValidUtf8(name) || !platform::isValidUtf8(value)) {
      return inspectorError(400, "the query is not UTF-8 text");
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
  setContent(res, answer.body, "application/json; charset=utf-8");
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
    if (std::optional<ApiAnswer> refusal = headRefusal(req, options.limits.maxBodyBytes)) {
      sendJson(res, *refusal);
    } else if (!hostAllowed(req)) {
      refuse(res, 403, "this server answers only to 127.0.0.1 and localhost with its port");
    } else if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      refuse(res, 404, "no such request");
    } else if (req.path.starts_with("/api/") &&
               !sameToken(headerValue(req, "X-Inspector-Token"), token)) {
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
      sendJson(res, key == req.params.end() ? inspectorError(400, "expected a key parameter")
                                            : inspectorValue(store, key->second));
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
  platform::Result<platform::Value, ApiAnswer> readBody(
      const Request& req, const httplib::ContentReader& reader) const {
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
    if (!read) return inspectorError(400, "the request body was cut short or badly chunked");
    if (!platform::isValidUtf8(text))
      return inspectorError(400, "the request body is not UTF-8 text");
    platform::ParsedJson parsed = platform::parseJson(text, {.refuseRepeatedNames = true});
    if (parsed) return std::move(parsed).value();
    if (parsed.error().repeatedName)
      return inspectorError(400, "the request body repeats a member name");
    return platform::Value();
  }

  void post(const Request& req, Response& res, const httplib::ContentReader& reader) override {
    using Change = std::pair<std::string_view, ApiAnswer (*)(InspectorStore&, const Value&)>;
    static constexpr Change kChanges[] = {
        {"/api/write", inspectorWrite},
        {"/api/remove", inspectorRemove},
        {"/api/clear", [](InspectorStore& s, const Value&) { return inspectorClear(s); }},
        {"/api/import", inspectorImport},
        {"/api/device", inspectorChangeDevice}};
    const auto change = std::ranges::find(kChanges, req.path, &Change::first);
    if (change == std::end(kChanges)) return refuse(res, 404, "no such request");
    const platform::Result<platform::Value, ApiAnswer> body = readBody(req, reader);
    sendJson(res, body ? change->second(store, body.value()) : body.error());
  }

  void error(const Request&, Response& res) override {
    if (res.body.empty()) {
      refuse(res, res.status,
             res.status == 404 ? "no such request" : "the request cannot be taken as it is");
    }
  }
};

InspectorServer::InspectorServer(InspectorStore& store, InspectorOptions options)
    : impl_(std::make_unique<Impl>(store, options)) {}

// Stopping comes before impl_ is destroyed, because destroying a std::thread that is still
// joinable ends the process.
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
  auto bound = impl_->port ? platform::Result<void, std::string>() : bind();
  if (bound) impl_->http->start();
  return bound;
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
