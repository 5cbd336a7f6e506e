/*
 * Answers each inspector request with a status and a JSON object, whatever transport carried it. A
 * handler first checks the parsed body, so a malformed request is refused without touching the
 * store. Then onStore() runs its lambda through InspectorStore::run() and brings the answer back,
 * or 503 when run() returns false. Key listing and export share withAll(), which reads the whole
 * store; write, remove, clear and import share changeAnswer(), which turns store errors into a
 * list of messages.
 */
#include "host/inspector/inspector_api.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "datastore/engine/error_object.h"
#include "datastore/engine/store_names.h"
#include "datastore/engine/text_length.h"
#include "datastore/tools/store_check.h"
#include "host/store_check_output.h"
#include "platform/base/json.h"

namespace strivora::host {

namespace {

using platform::Array;
using platform::Object;
using platform::Value;

ApiAnswer answer(int status, const Object& object) { return {status, platform::toJson(object)}; }

ApiAnswer storeGone() { return inspectorError(503, "the store is not available right now"); }

// Prefers the error object's own "message"; when that is missing or not text, the whole object is
// described instead, so a caller has a text in either case.
std::string errorMessage(const datastore::StoreError& error) {
  const Object object = datastore::toErrorObject(error);
  const Value* message = object.find("message");
  return message && message->isString() ? message->asString() : datastore::describe(object);
}

// Logs refused items as the store module does, and answers the messages.
ApiAnswer changeAnswer(datastore::Store& store, const datastore::StoreErrors& errors) {
  Array messages;
  for (const datastore::StoreError& error : errors) {
    // Only rejections are logged, but every error, logged or not, puts its message in the answer.
    if (datastore::isRejection(error.kind)) {
      datastore::logRejection(store.process().environment().log, datastore::toErrorObject(error));
    }
    messages.emplace_back(errorMessage(error));
  }
  // The status is 200 even when items were refused: a client learns of failures only from
  // "errors", which is empty when the store reported none.
  return answer(200, Object{{"errors", Value(std::move(messages))}});
}

// Null both for a missing member and for one that is not text. The pointer leads into `object`, so
// it must not outlive it.
const std::string* stringMember(const Object& object, std::string_view name) {
  const Value* member = object.find(name);
  return member && member->isString() ? &member->asString() : nullptr;
}

// Only the first error is told; the fixed text covers a read that gave neither values nor errors.
ApiAnswer readFailure(const datastore::ReadResult& read) {
  return inspectorError(
      500, read.errors.empty() ? "the store cannot be read" : errorMessage(read.errors[0]));
}

// Runs `operation` on the store queue and answers what it answers.
template <typename Operation>
ApiAnswer onStore(InspectorStore& store, Operation operation) {
  // Filled by reference from inside the callback, so the dereference below relies on run() having
  // finished the operation by the time it returns true.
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
    if (listed.error) return inspectorError(500, errorMessage(*listed.error));
    // Sorted before the inputs are built: values are matched to keys by index below, so the order
    // of `listed.keys` must not change after this.
    std::sort(listed.keys.begin(), listed.keys.end());
    const std::vector<datastore::KeyInput> inputs(listed.keys.begin(), listed.keys.end());
    datastore::ReadResult read = store.read(inputs);
    // Errors beside present values do not fail the listing, unlike in inspectorValue().
    if (!read.values) return readFailure(read);
    Entries entries;
    for (std::size_t i = 0; i < listed.keys.size(); ++i) {
      // A key whose file cannot be read right now is left out; the check
      // report says why.
      if ((*read.values)[i]) {
        entries.emplace_back(std::move(listed.keys[i]), std::move(*(*read.values)[i]));
      }
    }
    // Passed as a modifiable object, so that `respond` may move the values out, as the export
    // does.
    return respond(entries);
  });
}

}  // namespace

ApiAnswer inspectorError(int status, std::string message) {
  return answer(status, Object{{"error", Value(std::move(message))}});
}

ApiAnswer inspectorKeys(InspectorStore& store) {
  return withAll(store, [](const Entries& entries) {
    Array keys;
    keys.reserve(entries.size());
    for (const auto& [key, value] : entries) {
      // Counted in UTF-16 units, not bytes: a character outside the Basic Multilingual Plane
      // counts as two. "inFile" is derived from this count alone, and a value of exactly
      // kInlineThreshold units gives false.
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
    // With a single key, any error fails the request; otherwise a value that could not be read
    // would look like one that is not stored, which is answered as null.
    if (!read.values || !read.errors.empty()) return readFailure(read);
    std::optional<std::string>& value = (*read.values)[0];
    return answer(
        200, Object{{"key", Value(key)}, {"value", value ? Value(std::move(*value)) : Value()}});
  });
}

ApiAnswer inspectorWrite(InspectorStore& store, const Value& body) {
  // A body that is no object, a missing member and a member of another type all end in the same
  // 400. Empty texts pass this check and are left to the store to judge.
  const std::string* key = body.isObject() ? stringMember(body.asObject(), "key") : nullptr;
  const std::string* value = body.isObject() ? stringMember(body.asObject(), "value") : nullptr;
  if (!key || !value) return inspectorError(400, "expected {\"key\": text, \"value\": text}");
  const datastore::EntryInput entry{.key = *key, .value = *value};
  return onStore(store, [&](datastore::Store& s) { return changeAnswer(s, s.write({&entry, 1})); });
}

ApiAnswer inspectorRemove(InspectorStore& store, const Value& body) {
  const Value* keys = body.isObject() ? body.asObject().find("keys") : nullptr;
  // One key that is not text refuses the whole request before anything is removed. An empty array
  // passes, and remove() is then called with no keys.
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
    // clear() gives at most one error; as a list of none or one it is logged and answered like
    // those of the other changes.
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
    // Every value is checked before the store is called: {"a": "1", "b": 2} answers 400 naming b,
    // and a, though already collected, is not written.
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
  // Having no device is a normal answer here, with status 200, while a change request without one
  // gets 404.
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
  const std::string* name = body.isObject() ? stringMember(body.asObject(), "change") : nullptr;
  const std::optional<DeviceChange> change = name ? deviceChangeNamed(*name) : std::nullopt;
  // A missing name and an unknown one are refused alike.
  if (!change) return inspectorError(400, "\"change\" must be " + std::string(kDeviceChangeNames));
  // In order with the bridge's requests, as its own device request: a
  // condition that lasts changes on the store queue, between two store
  // operations. The memory warning waits for the operations queued before it
  // and is then posted from here, off the store queue, as the device's main
  // thread posts it (that thread serves the bridge and takes no task).
  const bool warning = *change == DeviceChange::kMemoryWarning;
  // For the memory warning the task does nothing: run() is still called so that its return marks
  // the warning's turn in the queue. When it returns false, the warning is not posted either.
  if (!store.run([&](datastore::Store&) {
        if (!warning) device->change(*change);
      })) {
    return storeGone();
  }
  if (warning) device->change(*change);
  // The state is read after the change, so the answer shows its effect.
  return inspectorDevice(store);
}

}  // namespace strivora::host
