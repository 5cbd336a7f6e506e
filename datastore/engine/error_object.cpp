#include "datastore/engine/error_object.h"

#include "platform/base/json.h"

namespace strivora::datastore {

platform::Object makeErrorObject(std::string_view message, std::string_view detail) {
  std::string text;
  text.reserve(message.size() + detail.size());
  text.append(message).append(detail);
  return platform::Object{{"message", std::move(text)}};
}

platform::Object makeErrorObject(std::string_view message, std::string_view detail,
                                 platform::Value key) {
  platform::Object error = makeErrorObject(message, detail);
  error.set("key", std::move(key));
  return error;
}

std::string describe(const platform::Value& value) {
  // Text prints as itself; everything else as its compact JSON.
  if (value.isString()) return value.asString();
  return platform::toJson(value);
}

}  // namespace strivora::datastore
