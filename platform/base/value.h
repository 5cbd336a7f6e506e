// The script framework's values: what the bundle passes to native modules and
// what completion callbacks hand back (null, booleans, numbers, text, lists
// and maps). Maps keep their members in insertion order, so answers print in
// the order they were built. Values are safe to read from several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace strivora::platform {

class Value;
struct JsonDrainAt;  // json.h
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;

// Where the elements of a generated list come from.
class ListSource {
 public:
  virtual ~ListSource() = default;
  virtual std::size_t size() const = 0;
  virtual Value element(std::size_t index) const = 0;
  // Appends exactly what the JSON writer writes for element(index); a long
  // text in it goes to `drain`, when given, in parts (appendJsonString()).
  virtual void appendElementJson(std::string& out, std::size_t index,
                                 const JsonDrainAt* drain) const = 0;
};

// A list whose elements are made from its source, once, the first time
// someone asks for them as an Array; writing it as JSON asks the source
// instead, so an answer of many elements (a Read of every key) is written out
// without a value being built for each.
class GeneratedList {
 public:
  explicit GeneratedList(std::unique_ptr<const ListSource> source) : source_(std::move(source)) {}
  const ListSource& source() const { return *source_; }
  const Array& elements() const;  // made once (thread-safe)
  // A copy of the elements: those made already, or new ones (not kept).
  Array copyElements() const;

 private:
  Array makeElements() const;

  std::unique_ptr<const ListSource> source_;
  mutable std::once_flag made_;
  mutable std::unique_ptr<Array> elements_;
  mutable std::atomic<bool> elementsMade_ = false;
};

// A number that neither an int64 nor a double holds exactly (an integer past
// int64's range, a number past the double's), kept as the JSON reader found
// it, to be written back digit for digit. `value` is the nearest double
// (infinite past its range); the number equals any number of that value.
struct NumberText {
  // Held apart, so that a value is no larger than a text: such numbers are rare.
  std::shared_ptr<const std::string> text;
  double value = 0;
  bool operator==(const NumberText& other) const {
    return *text == *other.text && value == other.value;
  }
};

class Object {
 public:
  Object() = default;
  Object(std::initializer_list<Member> members);
  // A map of `members`, whose names the caller knows to be unique.
  static Object ofUniqueMembers(std::vector<Member> members);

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
  // Moves the members out, in order, leaving the map empty.
  std::vector<Member> takeMembers();
  // Maps are equal when they hold the same names with equal values, in any
  // order, as dictionaries compare.
  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array,
                               Object, std::shared_ptr<const GeneratedList>, NumberText>;

  Value(std::nullptr_t = nullptr) : storage_(nullptr) {}   // NOLINT
  Value(bool b) : storage_(b) {}                           // NOLINT
  Value(int i) : storage_(std::int64_t{i}) {}              // NOLINT
  Value(std::int64_t i) : storage_(i) {}                   // NOLINT
  Value(double d) : storage_(d) {}                         // NOLINT
  Value(const char* s) : storage_(std::string(s)) {}       // NOLINT
  Value(std::string s) : storage_(std::move(s)) {}         // NOLINT
  Value(std::string_view s) : storage_(std::string(s)) {}  // NOLINT
  Value(Array a) : storage_(std::move(a)) {}               // NOLINT
  Value(Object o) : storage_(std::move(o)) {}              // NOLINT
  Value(std::shared_ptr<const GeneratedList> list)         // NOLINT
      : storage_(std::move(list)) {}
  Value(NumberText n) : storage_(std::move(n)) {}  // NOLINT

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(storage_); }
  bool isString() const { return std::holds_alternative<std::string>(storage_); }
  // True for generated lists too.
  bool isArray() const { return std::holds_alternative<Array>(storage_) || generated(); }
  bool isObject() const { return std::holds_alternative<Object>(storage_); }

  // Accessors for a value known to be of that kind.
  const std::string& asString() const { return std::get<std::string>(storage_); }
  const Array& asArray() const {
    if (const GeneratedList* list = generated()) return list->elements();
    return std::get<Array>(storage_);
  }
  // Moves the list out of a value known to be a list (a generated list's
  // elements are copied).
  Array takeArray() {
    if (const GeneratedList* list = generated()) return list->copyElements();
    return std::move(std::get<Array>(storage_));
  }
  const GeneratedList* generated() const {
    const auto* list = std::get_if<std::shared_ptr<const GeneratedList>>(&storage_);
    return list ? list->get() : nullptr;
  }
  const Object& asObject() const { return std::get<Object>(storage_); }
  // Moves the map out of a value known to be a map.
  Object takeObject() { return std::move(std::get<Object>(storage_)); }

  const Storage& storage() const { return storage_; }
  // A generated list equals a list of the same elements.
  bool operator==(const Value& other) const;

 private:
  Storage storage_;
};

// "an object", "a list", "a text", "a number", "a boolean", "null": the
// kind of `value`, as messages about it name it.
std::string_view kindName(const Value& value);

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
inline std::vector<Member> Object::takeMembers() { return std::exchange(members_, {}); }

}  // namespace strivora::platform
