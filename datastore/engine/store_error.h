// The store engine's errors as values: what went wrong (its kind), which item
// of the request and which key it concerns, and the platform's error behind
// it. The store module turns them into the bundle's error objects; tools in
// the process read them as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/base/result.h"
#include "platform/base/value.h"

namespace strivora::datastore {

enum class StoreErrorKind {
  kCreateFolderFailed,   // the store folder could not be made: platformError
  kReadFailed,           // a store file could not be read: platformError
  kIncorrectEncoding,    // a store file is not UTF-8: encoding
  kWriteManifestFailed,  // platformError
  kKeyNotText,
  kKeyEmpty,
  kBadEntry,            // an entry that is not [key, value] texts
  kWriteValueFailed,    // a long value's file could not be written: platformError
  kDeleteFolderFailed,  // Clear could not remove the store folder: platformError
  kMergeNotObjects,     // valid JSON, but not two objects: problem
  kMergeInvalidJson,    // the stored or incoming value is not JSON: parseError
};

struct StoreError {
  StoreErrorKind kind;
  // The request's item (key or entry) it concerns; none for the whole request.
  std::optional<std::size_t> item = {};
  // The key it names: the item's key, or the manifest's file name for the
  // manifest; none when it names no key (or the key is not text).
  std::optional<std::string> key = {};
  std::optional<platform::PlatformError> platformError = {};
  std::uint64_t encoding = 0;
  platform::JsonParseError parseError = {};
  std::string problem = {};
};

using StoreErrors = std::vector<StoreError>;

// The bundle's error object for `error`. Errors about an item the engine
// only saw in part (a key that is not text, an entry of the wrong shape)
// name that item: `itemKey` is the key as the bundle sent it and `itemText`
// the entry's (or key's) textual form; both are ignored for other errors.
platform::Object toErrorObject(const StoreError& error, const platform::Value* itemKey = nullptr,
                               std::string_view itemText = {});

// The error object's message (every object the store makes has one), or its
// description.
std::string errorMessage(const StoreError& error);

// Whether the error refuses a key or an entry: those are also logged.
bool isRejection(StoreErrorKind kind);

// Logs a refused key or entry as the store logs it.
void logRejection(platform::LogChannel& log, const platform::Object& errorObject);

// Logs the refused keys and entries among `errors`, each as logRejection().
void logRejections(platform::LogChannel& log, const StoreErrors& errors);

}  // namespace strivora::datastore
