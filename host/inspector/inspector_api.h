// The inspector's JSON API: what each of the page's requests does with the
// store, apart from HTTP. Every store access runs through the InspectorStore
// (on the store queue); bodies are parsed JSON texts (null when not JSON),
// answers JSON objects.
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
//
// Stateless; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "host/inspector/inspector_store.h"
#include "platform/base/value.h"

namespace strivora::host {

struct ApiAnswer {
  int status = 200;
  std::string body;  // a JSON object
};

// {"error": message} with `status`: how every request is refused.
ApiAnswer inspectorError(int status, std::string message);
ApiAnswer inspectorKeys(InspectorStore& store);
ApiAnswer inspectorValue(InspectorStore& store, std::string_view key);
ApiAnswer inspectorWrite(InspectorStore& store, const platform::Value& body);
ApiAnswer inspectorRemove(InspectorStore& store, const platform::Value& body);
ApiAnswer inspectorClear(InspectorStore& store);
ApiAnswer inspectorExport(InspectorStore& store);
ApiAnswer inspectorImport(InspectorStore& store, const platform::Value& body);
ApiAnswer inspectorCheck(InspectorStore& store);
ApiAnswer inspectorDevice(InspectorStore& store);
ApiAnswer inspectorChangeDevice(InspectorStore& store, const platform::Value& body);

}  // namespace strivora::host
