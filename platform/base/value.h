// The script framework's values: what the bundle passes to native modules and
// what completion callbacks hand back (null, booleans, numbers, text, lists
// and maps). Maps keep their members in insertion order, so answers print in
// the order they were built.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace strivora::platform {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;

class Object {
 public:
  Object() = default;
  Object(std::initializer_list<Member> members);

  // Sets a member, replacing the value of one of that name (which keeps its
  // place); a new name goes last.
  void set(std::string name, Value value);
  // Appends a member whose name the caller knows to be new. Builders of large
  // maps use it to avoid set()'s search; a repeated name breaks find().
  void appendUnique(std::string name, Value value);
  void reserve(std::size_t count);
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);
  bool empty() const;
  std::size_t size() const;
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;
  // Maps are equal when they hold the same names with equal values, in any
  // order, as dictionaries compare.
  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  using Storage =
      std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object>;

  Value() : storage_(nullptr) {}
  Value(std::nullptr_t) : storage_(nullptr) {}             // NOLINT
  Value(bool b) : storage_(b) {}                           // NOLINT
  Value(int i) : storage_(std::int64_t{i}) {}              // NOLINT
  Value(std::int64_t i) : storage_(i) {}                   // NOLINT
  Value(double d) : storage_(d) {}                         // NOLINT
  Value(const char* s) : storage_(std::string(s)) {}       // NOLINT
  Value(std::string s) : storage_(std::move(s)) {}         // NOLINT
  Value(std::string_view s) : storage_(std::string(s)) {}  // NOLINT
  Value(Array a) : storage_(std::move(a)) {}               // NOLINT
  Value(Object o) : storage_(std::move(o)) {}              // NOLINT

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(storage_); }
  bool isString() const { return std::holds_alternative<std::string>(storage_); }
  bool isArray() const { return std::holds_alternative<Array>(storage_); }
  bool isObject() const { return std::holds_alternative<Object>(storage_); }

  // Accessors for a value known to be of that kind.
  const std::string& asString() const { return std::get<std::string>(storage_); }
  // Moves the text out of a value known to be text.
  std::string takeString() { return std::move(std::get<std::string>(storage_)); }
  const Array& asArray() const { return std::get<Array>(storage_); }
  // Moves the list out of a value known to be a list.
  Array takeArray() { return std::move(std::get<Array>(storage_)); }
  const Object& asObject() const { return std::get<Object>(storage_); }
  // Moves the map out of a value known to be a map.
  Object takeObject() { return std::move(std::get<Object>(storage_)); }

  const Storage& storage() const { return storage_; }
  bool operator==(const Value& other) const { return storage_ == other.storage_; }

 private:
  Storage storage_;
};

// A list of `items`, each one element: list("a", 1), list(list("k", "v")).
// Build lists with it rather than with braces: `Array{inner}` holding one
// list is a copy of `inner` under some compilers and a list around it under
// others, while list(inner) always nests.
template <typename... Items>
Array list(Items&&... items) {
  Array made;
  made.reserve(sizeof...(Items));
  (made.emplace_back(std::forward<Items>(items)), ...);
  return made;
}

// Defined once Value is complete: clang instantiates the vector's members
// where they are used, and they need the size of a Member.
inline void Object::reserve(std::size_t count) { members_.reserve(count); }
inline bool Object::empty() const { return members_.empty(); }
inline std::size_t Object::size() const { return members_.size(); }
inline std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
inline std::vector<Member>::const_iterator Object::end() const { return members_.end(); }

}  // namespace strivora::platform
