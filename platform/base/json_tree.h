// A parsed JSON text to read without copying: a document that owns the
// parser's buffers, and light handles to its values. For readers that walk
// a text once and write something else out (the store's deep merge).
//
// Every JSON text (RFC 8259) parses: a text with numbers the fast parser
// cannot hold (integers past 64 bits, numbers past the double's range) is
// read by the exact reader (json_exact.h) instead, and those numbers are
// written back as they were written.
//
// A document and its handles belong to one thread at a time; handles are
// valid while their document lives and is not parsed again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/json.h"
#include "platform/base/json_members.h"
#include "platform/base/result.h"

namespace strivora::platform {

struct ExactJsonNode;

class JsonNode {
 public:
  JsonKind kind() const;
  bool isObject() const { return kind() == JsonKind::kObject; }
  // For text: the unescaped text. For a boolean: "true" or "false".
  std::string_view text() const;
  bool boolean() const;
  // For a list: how many items it holds.
  std::size_t size() const;
  // For a number: appends it as compact JSON (integers exactly, and numbers
  // no 64-bit integer or double holds as they were written).
  void appendNumber(std::string& out) const;
  // For an object, each member in the order of the text (repeated names
  // included); for a list, each item with an empty name.
  void forEachChild(const std::function<void(std::string_view name, JsonNode child)>& visit) const;

 private:
  friend class JsonDocument;
  friend struct JsonNodeAccess;
  JsonNode() = default;
  // The parser's handle of the value, kept by value: a document pointer and
  // a position in it.
  alignas(8) unsigned char element_[16] = {};
  // The value, when the exact reader read the document.
  const ExactJsonNode* exact_ = nullptr;
};

class JsonDocument {
 public:
  JsonDocument();
  ~JsonDocument();
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  // Parses `text` (copied, with the parser's padding); the root, or the
  // parser's error. A later parse invalidates the earlier handles.
  Result<JsonNode, JsonParseError> parse(std::string_view text);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

}  // namespace strivora::platform
