/* The boundary between strivora and its inspector's HTTP module, a shared
 * object that strivora loads only when the inspector runs, so that a process
 * that never serves it does not load the HTTP library and what it drags in
 * (TLS, compression).
 *
 * Only C types cross this boundary: no C++ object, allocation or exception
 * passes from one side to the other. The module owns its server and each
 * request's exchange; strivora owns the handler and what the handler's
 * context points to. A text is a pointer and a length, valid for the length
 * of the call that hands it over; the side that receives it copies it.
 *
 * Thread-safety: the handler's functions are called from the server's
 * threads, several at once; the transport's functions on one server are
 * called from one thread, except listen(), which blocks on a thread of its
 * own until stop() is called from another.
 */
#ifndef STRIVORA_HOST_INSPECTOR_TRANSPORT_HTTP_TRANSPORT_H_
#define STRIVORA_HOST_INSPECTOR_TRANSPORT_HTTP_TRANSPORT_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a structure below changes; a module of another version is
 * refused. */
#define STRIVORA_HTTP_TRANSPORT_VERSION 1u

/* The name of the module's one exported function. */
#define STRIVORA_HTTP_TRANSPORT_ENTRY "strivora_http_transport"

typedef struct StrivoraText {
  const char* data;
  size_t size;
} StrivoraText;

/* One request and its response, inside the module. */
typedef struct StrivoraHttpExchange StrivoraHttpExchange;

/* What the handler may do with an exchange. A lookup answers 1 and sets
 * `value` when the request has the header (its first value) or the query or
 * form parameter, and 0 otherwise. */
typedef struct StrivoraHttpExchangeOps {
  StrivoraText (*method)(const StrivoraHttpExchange* exchange);
  StrivoraText (*path)(const StrivoraHttpExchange* exchange);
  StrivoraText (*body)(const StrivoraHttpExchange* exchange);
  int (*header)(const StrivoraHttpExchange* exchange, const char* name, StrivoraText* value);
  int (*param)(const StrivoraHttpExchange* exchange, const char* name, StrivoraText* value);
  int (*status)(const StrivoraHttpExchange* exchange);
  /* Whether the response has a body yet. */
  int (*hasContent)(const StrivoraHttpExchange* exchange);
  void (*setStatus)(StrivoraHttpExchange* exchange, int status);
  void (*setHeader)(StrivoraHttpExchange* exchange, const char* name, StrivoraText value);
  void (*setContent)(StrivoraHttpExchange* exchange, StrivoraText body, const char* contentType);
} StrivoraHttpExchangeOps;

/* strivora's side: what a request meets, in this order. */
typedef struct StrivoraHttpHandler {
  void* context;
  /* Before routing: answers 1 when it has answered the request itself (a
   * refusal), 0 to let it go on to route(). */
  int (*screen)(void* context, const StrivoraHttpExchangeOps* ops, StrivoraHttpExchange* exchange);
  /* A GET (or HEAD) or POST request: answers 1 when it has answered it, 0
   * when there is no such request (the module then answers 404). */
  int (*route)(void* context, const StrivoraHttpExchangeOps* ops, StrivoraHttpExchange* exchange);
  /* Called for every response whose status is 400 or more, the module's own
   * (404, 413 for a body over the limit, ...) included. */
  void (*error)(void* context, const StrivoraHttpExchangeOps* ops, StrivoraHttpExchange* exchange);
} StrivoraHttpHandler;

/* One server, inside the module. */
typedef struct StrivoraHttpServer StrivoraHttpServer;

typedef struct StrivoraHttpTransport {
  uint32_t version; /* STRIVORA_HTTP_TRANSPORT_VERSION */
  const StrivoraHttpExchangeOps* exchange;
  /* A server that calls `handler` (copied; its context must outlive the
   * server) and refuses request bodies over `maxBodyBytes`; null when it
   * cannot be made. */
  StrivoraHttpServer* (*create)(const StrivoraHttpHandler* handler, size_t maxBodyBytes);
  /* Binds to `host` and `port` (0: any free port), without SO_REUSEPORT, so
   * that a port in use is a failure. Answers the bound port, or 0 with the
   * system's error number in `error` (0 when it has none). */
  uint16_t (*bind)(StrivoraHttpServer* server, const char* host, uint16_t port, int* error);
  /* Serves on the bound socket until stop(); blocks. */
  void (*listen)(StrivoraHttpServer* server);
  /* Whether listen() has begun serving. */
  int (*isRunning)(const StrivoraHttpServer* server);
  /* Stops listen() and waits for no request; safe while listen() runs. */
  void (*stop)(StrivoraHttpServer* server);
  /* Frees a server that is not listening. */
  void (*destroy)(StrivoraHttpServer* server);
} StrivoraHttpTransport;

typedef const StrivoraHttpTransport* (*StrivoraHttpTransportEntry)(void);

#ifdef __cplusplus
}
#endif

#endif /* STRIVORA_HOST_INSPECTOR_TRANSPORT_HTTP_TRANSPORT_H_ */
