// The store inspector's web server: serves the page and its JSON API on
// 127.0.0.1 for one InspectorStore. The screening, the routes and the
// answers are here; the HTTP, the connections and their limits are the HTTP
// service's (http_service.h), in the module that the first bind() loads.
//
// The page's address carries the server's token (new at each start, 256
// random bits) in its fragment, which a browser sends to no server; the page
// keeps it in its tab and sends it in the X-Inspector-Token header of every
// API request. An API request without it is refused, and so is any request
// whose Host is not 127.0.0.1:PORT or localhost:PORT (DNS rebinding). The
// page's own files hold no data and need no token. No cookie is set.
//
// bind(), start() and stop() are called from one thread; the store must
// outlive stop().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "datastore/engine/store.h"
#include "host/device_conditions.h"
#include "host/inspector/http_service.h"
#include "platform/base/result.h"

namespace strivora::host {

// The store the inspector shows: a way to run code with a store engine on
// its store queue, so that the inspector's reads and edits are ordinary
// store operations, in order with every other request of the process.
// run() and device() are called from the inspector's request threads, and
// run() must not call `operation` once the store is gone.
class InspectorStore {
 public:
  virtual ~InspectorStore() = default;
  // Runs `operation` on the store queue with the current store and waits for
  // it. False (and `operation` not run) when there is no store right now.
  virtual bool run(const std::function<void(datastore::Store&)>& operation) = 0;
  // The conditions of the device the store runs on, or null where there is
  // none (a container no app is using); they last while the inspector serves.
  virtual DeviceConditions* device() { return nullptr; }
};

// An inspector store of its own: one Store instance over `process`, created
// (migration included) by open() and invalidated on the store queue when this
// object goes away, as `strivora store` commands use the store. open() is
// called before any run(), which answers false until then.
class OwnedInspectorStore final : public InspectorStore {
 public:
  explicit OwnedInspectorStore(datastore::StoreProcess& process) : process_(process) {}
  ~OwnedInspectorStore() override {
    if (store_) process_.queue().sync([this] { store_->invalidate(); });
  }

  void open() { store_.emplace(process_); }

  bool run(const std::function<void(datastore::Store&)>& operation) override {
    if (!store_) return false;
    process_.queue().sync([&] { operation(*store_); });
    return true;
  }

 private:
  datastore::StoreProcess& process_;
  std::optional<datastore::Store> store_;
};

struct InspectorOptions {
  std::uint16_t port = 0;  // 0: any free port
  HttpLimits limits;
};

class InspectorServer {
 public:
  explicit InspectorServer(InspectorStore& store, InspectorOptions options = {});
  ~InspectorServer();

  // Takes the port, serving nothing yet; answers why it cannot.
  platform::Result<void, std::string> bind();
  // Binds unless bound, and serves from threads of its own.
  platform::Result<void, std::string> start();
  // Stops serving: a request in progress finishes, no client is waited for.
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // The page's address, token included: http://127.0.0.1:PORT/#token=...
  std::string address() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace strivora::host
