#include "datastore/module/key_value_store.h"

#include <algorithm>
#include <deque>

#include "datastore/engine/error_object.h"
#include "datastore/engine/store_names.h"
#include "platform/base/json.h"
#include "platform/framework/module_dispatch.h"

namespace strivora::datastore {

using platform::ArgumentKind;
using platform::Array;
using platform::Callback;
using platform::Object;
using platform::Value;

namespace {

// The bound of a group (see change()).
constexpr std::size_t kGroupRequestLimit = 1000;
constexpr std::size_t kGroupByteLimit = 8 << 20;

std::optional<ChangeRequest::Kind> changeKind(std::string_view method) {
  if (method == "write") return ChangeRequest::Kind::kWrite;
  if (method == "merge") return ChangeRequest::Kind::kMerge;
  if (method == "remove") return ChangeRequest::Kind::kRemove;
  return std::nullopt;
}

// A list of two values, moved in: a braced list would copy them, and a Read
// answer can hold every value of the store.
Array listOf(Value first, Value second) {
  Array list;
  list.reserve(2);
  list.push_back(std::move(first));
  list.push_back(std::move(second));
  return list;
}

KeyInput keyInput(const Value& key) {
  return key.isString() ? KeyInput(key.asString()) : std::nullopt;
}

std::vector<KeyInput> keyInputs(const Array& keys) {
  std::vector<KeyInput> inputs(keys.size());
  std::ranges::transform(keys, inputs.begin(), keyInput);
  return inputs;
}

// The store's inputs for `entries`: views of their texts.
std::vector<EntryInput> entryInputs(const Array& entries) {
  std::vector<EntryInput> inputs;
  inputs.reserve(entries.size());
  for (const Value& entry : entries) {
    EntryInput& input = inputs.emplace_back(EntryInput{.parts = 0});
    if (!entry.isArray()) continue;
    const Array& parts = entry.asArray();
    input.parts = parts.size();
    if (!parts.empty()) input.key = keyInput(parts[0]);
    if (parts.size() > 1 && parts[1].isString()) input.value = parts[1].asString();
  }
  return inputs;
}

// The key of a request's item: the item itself for keys, its first part for
// entries.
const Value* itemKey(const Value& item, bool isEntry) {
  if (!isEntry) return &item;
  if (!item.isArray() || item.asArray().empty()) return nullptr;
  return &item.asArray()[0];
}

// The pairs of a Read answer, [key, value or null], made from the keys as the
// request gave them and the values as the store holds them: written out as
// JSON, no value is built for any pair unless someone looks into the list.
class ReadPairs final : public platform::ListSource {
 public:
  ReadPairs(Value keys, SharedReadResult read) : keys_(std::move(keys)), read_(std::move(read)) {}

  std::size_t size() const override { return (*read_.values).size(); }

  Value element(std::size_t index) const override {
    std::optional<std::string> text = read_.text(index);
    return listOf(keys_.asArray()[index], text ? Value(std::move(*text)) : Value());
  }

  void appendElementJson(std::string& out, std::size_t index,
                         const platform::JsonDrainAt* drain) const override {
    const std::optional<std::string_view>& value = (*read_.values)[index];
    out.push_back('[');
    platform::appendJson(out, keys_.asArray()[index]);
    out.push_back(',');
    if (value && read_.written[index]) {
      out.push_back('"');
      out.append(*value);
      out.push_back('"');
    } else if (value) {
      platform::appendJsonString(out, *value, drain);
    } else {
      out.append("null");
    }
    out.push_back(']');
  }

 private:
  Value keys_;
  SharedReadResult read_;
};

// A change request of a group: its items (which the engine's inputs point
// into, and which its error objects describe) and its callback.
struct Pending {
  Array items;
  std::vector<EntryInput> entries;
  std::vector<KeyInput> keys;
  Callback callback;
};

// Adds a request to `group`, and to `requests` the engine's inputs for its
// items, and answers the bytes of its keys and values.
std::size_t hold(std::deque<Pending>& group, std::vector<ChangeRequest>& requests,
                 ChangeRequest::Kind kind, Value items, Callback callback) {
  // The inputs point into the items, which stay where they are from here on.
  Pending& pending = group.emplace_back(Pending{items.takeArray(), {}, {}, std::move(callback)});
  if (kind == ChangeRequest::Kind::kRemove) {
    pending.keys = keyInputs(pending.items);
  } else {
    pending.entries = entryInputs(pending.items);
  }
  requests.push_back({.kind = kind, .entries = pending.entries, .keys = pending.keys});
  const auto size = [](KeyInput text) { return text ? text->size() : 0; };
  std::size_t bytes = 0;
  for (const EntryInput& entry : pending.entries) bytes += size(entry.key) + size(entry.value);
  for (const KeyInput& key : pending.keys) bytes += size(key);
  return bytes;
}

// The error objects of `errors`, in order, logging those that refuse an item;
// null when there are none. `items` are the request's keys or entries.
Value errorObjects(Store& store, const StoreErrors& errors, const Array& items, bool isEntry) {
  if (errors.empty()) return nullptr;
  Array objects;
  objects.reserve(errors.size());
  for (const StoreError& error : errors) {
    const Value* item = error.item && *error.item < items.size() ? &items[*error.item] : nullptr;
    const Value* key = item ? itemKey(*item, isEntry) : nullptr;
    // A refused entry is named whole, a refused key as itself.
    const Value* named = error.kind == StoreErrorKind::kBadEntry ? item : key;
    const bool rejection = isRejection(error.kind);
    Object object =
        toErrorObject(error, key, rejection && named ? describe(*named) : std::string());
    if (rejection) logRejection(store.process().environment().log, object);
    objects.emplace_back(std::move(object));
  }
  return objects;
}

// The Read of `keys`, which go on into the answer uncopied.
void readKeys(Store& store, Value keys, const Callback& callback) {
  SharedReadResult result = store.readShared(keyInputs(keys.asArray()));
  // Only errors look into the keys as values.
  Value errors = errorObjects(store, result.errors, keys.asArray(), /*isEntry=*/false);
  if (!result.values) return callback(listOf(std::move(errors), nullptr));
  auto pairs = std::make_shared<const platform::GeneratedList>(
      std::make_unique<const ReadPairs>(std::move(keys), std::move(result)));
  callback(listOf(std::move(errors), std::move(pairs)));
}

// Group commit (see the header), each request answered in order. A group
// takes no more requests once it holds kGroupRequestLimit of them or
// kGroupByteLimit bytes of keys and values, so that what a burst holds in
// memory, and how long its first answer waits, do not grow with its length.
void change(KeyValueStore& module, ChangeRequest::Kind kind, Value items, Callback callback) {
  std::deque<Pending> group;  // a deque: held items never move
  std::vector<ChangeRequest> requests;
  std::size_t bytes = hold(group, requests, kind, std::move(items), std::move(callback));
  const auto isChange = [](std::string_view method) { return changeKind(method).has_value(); };
  while (module.methodQueue().isCurrent() && group.size() < kGroupRequestLimit &&
         bytes < kGroupByteLimit) {
    std::optional<platform::TakenCall> next = platform::takeNextCall(module, isChange);
    if (!next) break;
    bytes += hold(group, requests, *changeKind(next->method), std::move(next->arguments.at(0)),
                  std::move(next->callback));
  }
  std::vector<StoreErrors> answers = module.store().commit(requests);
  for (std::size_t i = 0; i < group.size(); ++i) {
    const bool isEntry = requests[i].kind != ChangeRequest::Kind::kRemove;
    group[i].callback({errorObjects(module.store(), answers[i], group[i].items, isEntry)});
  }
}

}  // namespace

std::string KeyValueStore::moduleName() const { return std::string(kModuleName); }

const std::vector<platform::MethodSpec>& KeyValueStore::methods() const {
  static const std::vector<platform::MethodSpec> kMethods = {{"read", {ArgumentKind::kArray}},
                                                             {"write", {ArgumentKind::kArray}},
                                                             {"merge", {ArgumentKind::kArray}},
                                                             {"remove", {ArgumentKind::kArray}},
                                                             {"clear", {}},
                                                             {"listKeys", {}}};
  return kMethods;
}

// The answers: read (errors or null, [[key, value or null]...]); write,
// merge, remove (errors or null); clear (error or null); listKeys (null,
// keys), or (error, null) when the setup step fails.
void KeyValueStore::invoke(std::string_view method, Array arguments, Callback callback) {
  if (method == "read") return readKeys(store_, std::move(arguments.at(0)), callback);
  if (const std::optional<ChangeRequest::Kind> kind = changeKind(method)) {
    return change(*this, *kind, std::move(arguments.at(0)), std::move(callback));
  }
  if (method == "clear") {
    std::optional<StoreError> error = store_.clear();
    return callback({error ? Value(toErrorObject(*error)) : Value()});
  }
  if (method != "listKeys") return;
  KeyListResult result = store_.listKeys();
  if (result.error) return callback(listOf(toErrorObject(*result.error), nullptr));
  callback(listOf(nullptr, Array(std::make_move_iterator(result.keys.begin()),
                                 std::make_move_iterator(result.keys.end()))));
}

void registerKeyValueStore(platform::ModuleRegistry& registry, StoreProcess& process) {
  registry.registerModule(std::string(kModuleName),
                          [&process] { return std::make_unique<KeyValueStore>(process); });
}

}  // namespace strivora::datastore
