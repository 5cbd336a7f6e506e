#include "platform/base/value.h"

#include <algorithm>
#include <optional>

namespace strivora::platform {

// Goes through set(), so a repeated name keeps its first place and its last value: a=1, b=2, a=3
// becomes a=3, b=2.
Object::Object(std::initializer_list<Member> members) {
  members_.reserve(members.size());
  for (const Member& member : members) set(member.first, member.second);
}

void Object::set(std::string name, Value value) {
  if (Value* known = find(name)) {
    *known = std::move(value);
  } else {
    members_.emplace_back(std::move(name), std::move(value));
  }
}

Object Object::ofUniqueMembers(std::vector<Member> members) {
  Object object;
  object.members_ = std::move(members);
  return object;
}

void Object::appendUnique(std::string name, Value value) {
  members_.emplace_back(std::move(name), std::move(value));
}

const Value* Object::find(std::string_view name) const {
  const auto found = std::ranges::find(members_, name, &Member::first);
  return found == members_.end() ? nullptr : &found->second;
}

Value* Object::find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(name));
}

Array GeneratedList::makeElements() const {
  Array made;
  made.reserve(source_->size());
  for (std::size_t i = 0; i < source_->size(); ++i) made.push_back(source_->element(i));
  return made;
}

const Array& GeneratedList::elements() const {
  std::call_once(made_, [this] {
    elements_ = std::make_unique<Array>(makeElements());
    elementsMade_.store(true, std::memory_order_release);
  });
  return *elements_;
}

Array GeneratedList::copyElements() const {
  return elementsMade_.load(std::memory_order_acquire) ? *elements_ : makeElements();
}

std::string_view kindName(const Value& value) {
  if (value.isObject()) return "an object";
  if (value.isArray()) return "a list";
  if (value.isString()) return "a text";
  if (value.isNull()) return "null";
  if (std::holds_alternative<bool>(value.storage())) return "a boolean";
  return "a number";
}

namespace {

std::optional<double> numberOf(const Value& value) {
  if (const auto* number = std::get_if<NumberText>(&value.storage())) return number->value;
  if (const auto* real = std::get_if<double>(&value.storage())) return *real;
  if (const auto* integer = std::get_if<std::int64_t>(&value.storage())) {
    return static_cast<double>(*integer);
  }
  return std::nullopt;
}

}  // namespace

bool Value::operator==(const Value& other) const {
  // A number text always has a number, so the two are equal only when both
  // have one and the numbers are equal.
  if (std::holds_alternative<NumberText>(storage_) ||
      std::holds_alternative<NumberText>(other.storage_)) {
    return numberOf(*this) == numberOf(other);
  }
  if (generated() || other.generated()) {
    return isArray() && other.isArray() && asArray() == other.asArray();
  }
  return storage_ == other.storage_;
}

bool Object::operator==(const Object& other) const {
  if (members_.size() != other.members_.size()) return false;
  // Names are unique within a map, so equal sizes and every member found
  // equal in the other map make the two maps equal.
  return std::all_of(members_.begin(), members_.end(), [&other](const Member& member) {
    const Value* theirs = other.find(member.first);
    return theirs != nullptr && *theirs == member.second;
  });
}

}  // namespace strivora::platform
