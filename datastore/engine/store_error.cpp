#include "datastore/engine/store_error.h"

#include "datastore/engine/error_object.h"
#include "platform/base/error_conversion.h"

namespace strivora::datastore {

namespace {

std::string_view messageOf(StoreErrorKind kind) {
  switch (kind) {
    case StoreErrorKind::kCreateFolderFailed:
      return messages::kCreateFolderFailed;
    case StoreErrorKind::kReadFailed:
      return messages::kReadFailed;
    case StoreErrorKind::kIncorrectEncoding:
      return messages::kIncorrectEncoding;
    case StoreErrorKind::kWriteManifestFailed:
      return messages::kWriteManifestFailed;
    case StoreErrorKind::kKeyNotText:
      return messages::kKeyNotText;
    case StoreErrorKind::kKeyEmpty:
      return messages::kKeyEmpty;
    case StoreErrorKind::kBadEntry:
      return messages::kBadEntry;
    case StoreErrorKind::kWriteValueFailed:
      return messages::kWriteValueFailed;
    case StoreErrorKind::kDeleteFolderFailed:
      return messages::kDeleteFolderFailed;
    case StoreErrorKind::kMergeNotObjects:
      return messages::kMergeNotObjects;
    case StoreErrorKind::kMergeInvalidJson:
      break;
  }
  return {};
}

}  // namespace

platform::Object toErrorObject(const StoreError& error, const platform::Value* itemKey,
                               std::string_view itemText) {
  switch (error.kind) {
    case StoreErrorKind::kMergeInvalidJson:
      return platform::errorObjectFromParseError(error.parseError);
    case StoreErrorKind::kKeyNotText:
      return makeErrorObject(messages::kKeyNotText, itemText, itemKey ? *itemKey : nullptr);
    case StoreErrorKind::kBadEntry:
      return makeErrorObject(messages::kBadEntry, itemText);
    case StoreErrorKind::kIncorrectEncoding:
      return makeErrorObject(messages::kIncorrectEncoding, std::to_string(error.encoding),
                             platform::Value(error.key.value_or(std::string())));
    case StoreErrorKind::kKeyEmpty:
      return makeErrorObject(messages::kKeyEmpty, "", platform::Value(std::string()));
    case StoreErrorKind::kMergeNotObjects:
      return makeErrorObject(messages::kMergeNotObjects, error.problem,
                             platform::Value(error.key.value_or(std::string())));
    default:
      break;
  }
  const std::string_view detail =
      error.platformError ? std::string_view(error.platformError->description) : "";
  if (!error.key) return makeErrorObject(messageOf(error.kind), detail);
  return makeErrorObject(messageOf(error.kind), detail, platform::Value(*error.key));
}

bool isRejection(StoreErrorKind kind) {
  return kind == StoreErrorKind::kKeyNotText || kind == StoreErrorKind::kKeyEmpty ||
         kind == StoreErrorKind::kBadEntry;
}

void logRejection(platform::LogChannel& log, const platform::Object& errorObject) {
  log.log(platform::LogLevel::kError, "\nError: " + describe(errorObject));
}

}  // namespace strivora::datastore
