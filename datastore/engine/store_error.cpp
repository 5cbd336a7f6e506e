/*
 * Builds the bundle's error objects from StoreError values and logs the refused ones. The kind
 * alone picks the message in toErrorObject(), and the other fields fill in its detail and key.
 * errorMessage() and logRejections() both go through that function, so the text a tool reads, the
 * text in the log and the object agree for one error.
 */
#include "datastore/engine/store_error.h"

#include "datastore/engine/error_object.h"

namespace strivora::datastore {

platform::Object toErrorObject(const StoreError& error, const platform::Value* itemKey,
                               std::string_view itemText) {
  // Shared by the kinds that carry a platform error. The detail is a view into `error`, which
  // outlives each call made here; with no platform error it is empty.
  const auto withPlatformError = [&error](std::string_view message) {
    const std::string_view detail =
        error.platformError ? std::string_view(error.platformError->description) : "";
    // A missing key is left out of the call instead of being passed as empty text, so a folder
    // error yields an object without a "key" member.
    if (!error.key) return makeErrorObject(message, detail);
    return makeErrorObject(message, detail, *error.key);
  };
  switch (error.kind) {
    case StoreErrorKind::kMergeInvalidJson:
      return platform::errorObjectFromParseError(error.parseError);
    case StoreErrorKind::kKeyNotText:
      // The engine has no text for this key, so the caller's value stands in for it, or a null
      // value when none was given.
      return makeErrorObject(messages::kKeyNotText, itemText, itemKey ? *itemKey : nullptr);
    case StoreErrorKind::kBadEntry:
      return makeErrorObject(messages::kBadEntry, itemText);
    case StoreErrorKind::kIncorrectEncoding:
      // The number is written in decimal: encoding 10 gives the detail "10".
      return makeErrorObject(messages::kIncorrectEncoding, std::to_string(error.encoding),
                             platform::Value(error.key.value_or(std::string())));
    case StoreErrorKind::kKeyEmpty:
      return makeErrorObject(messages::kKeyEmpty, "", platform::Value(std::string()));
    case StoreErrorKind::kMergeNotObjects:
      return makeErrorObject(messages::kMergeNotObjects, error.problem,
                             platform::Value(error.key.value_or(std::string())));
    case StoreErrorKind::kCreateFolderFailed:
      return withPlatformError(messages::kCreateFolderFailed);
    case StoreErrorKind::kReadFailed:
      return withPlatformError(messages::kReadFailed);
    case StoreErrorKind::kWriteManifestFailed:
      return withPlatformError(messages::kWriteManifestFailed);
    case StoreErrorKind::kWriteValueFailed:
      return withPlatformError(messages::kWriteValueFailed);
    case StoreErrorKind::kDeleteFolderFailed:
      return withPlatformError(messages::kDeleteFolderFailed);
  }
  return withPlatformError("");  // not reached: every kind has its case
}

std::string errorMessage(const StoreError& error) {
  const platform::Object object = toErrorObject(error);
  const platform::Value* message = object.find("message");
  // The string check keeps asString() from being called on a value of another type.
  return message && message->isString() ? message->asString() : describe(object);
}

bool isRejection(StoreErrorKind kind) {
  return kind == StoreErrorKind::kKeyNotText || kind == StoreErrorKind::kKeyEmpty ||
         kind == StoreErrorKind::kBadEntry;
}

void logRejection(platform::LogChannel& log, const platform::Object& errorObject) {
  log.log(platform::LogLevel::kError, "\nError: " + describe(errorObject));
}

void logRejections(platform::LogChannel& log, const StoreErrors& errors) {
  for (const StoreError& error : errors) {
    if (isRejection(error.kind)) logRejection(log, toErrorObject(error));
  }
}

}  // namespace strivora::datastore
