/*
 * Builds error objects and turns JSON values into message text.
 */
#include "datastore/engine/error_object.h"

#include "platform/base/json.h"

namespace strivora::datastore {

platform::Object makeErrorObject(std::string_view message, std::string_view detail,
                                 std::optional<platform::Value> key) {
  platform::Object error{{"message", std::string(message).append(detail)}};
  // A key holding JSON null is still set; only nullopt omits it.
  if (key) error.set("key", std::move(*key));
  return error;
}

std::string describe(const platform::Value& value) {
  // Returned bare, since toJson() would add quotes and escapes.
  if (value.isString()) return value.asString();
  return platform::toJson(value);
}

}  // namespace strivora::datastore
