#include "datastore/engine/store_error.h"

#include "datastore/engine/error_object.h"
#include "platform/base/json.h"

namespace strivora::datastore {

platform::Object toErrorObject(const StoreError& error, const platform::Value* itemKey,
                               std::string_view itemText) {
  std::string_view message;  // for the errors whose detail is the platform's error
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
    case StoreErrorKind::kCreateFolderFailed:
      message = messages::kCreateFolderFailed;
      break;
    case StoreErrorKind::kReadFailed:
      message = messages::kReadFailed;
      break;
    case StoreErrorKind::kWriteManifestFailed:
      message = messages::kWriteManifestFailed;
      break;
    case StoreErrorKind::kWriteValueFailed:
      message = messages::kWriteValueFailed;
      break;
    case StoreErrorKind::kDeleteFolderFailed:
      message = messages::kDeleteFolderFailed;
      break;
  }
  const std::string_view detail =
      error.platformError ? std::string_view(error.platformError->description) : "";
  if (!error.key) return makeErrorObject(message, detail);
  return makeErrorObject(message, detail, *error.key);
}

bool isRejection(StoreErrorKind kind) {
  return kind == StoreErrorKind::kKeyNotText || kind == StoreErrorKind::kKeyEmpty ||
         kind == StoreErrorKind::kBadEntry;
}

void logRejection(platform::LogChannel& log, const platform::Object& errorObject) {
  log.log(platform::LogLevel::kError, "\nError: " + describe(errorObject));
}

}  // namespace strivora::datastore
