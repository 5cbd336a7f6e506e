// For the base layer's own JSON code only: the kind of value an element of the
// JSON parser holds. Nothing outside platform/base sees the parser.
#pragma once

#include <simdjson.h>

#include "platform/base/json_members.h"

namespace strivora::platform {

inline JsonKind kindOfElement(simdjson::dom::element_type type) {
  using simdjson::dom::element_type;
  switch (type) {
    case element_type::ARRAY:
      return JsonKind::kList;
    case element_type::OBJECT:
      return JsonKind::kObject;
    case element_type::STRING:
      return JsonKind::kText;
    case element_type::BOOL:
      return JsonKind::kBoolean;
    case element_type::NULL_VALUE:
      return JsonKind::kNull;
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      break;
  }
  return JsonKind::kNumber;
}

}  // namespace strivora::platform
