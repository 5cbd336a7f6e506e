// The error objects the store hands to the bundle: "message", a fixed text
// followed directly by a detail, and "key" where the error concerns one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"

namespace strivora::datastore {

namespace messages {
inline constexpr std::string_view kCreateFolderFailed = "Failed to create storage directory.";
inline constexpr std::string_view kReadFailed = "Failed to read storage file.";
inline constexpr std::string_view kIncorrectEncoding = "Incorrect encoding of storage file: ";
inline constexpr std::string_view kWriteManifestFailed = "Failed to write manifest file.";
inline constexpr std::string_view kKeyNotText = "Invalid key - must be a string.  Key: ";
inline constexpr std::string_view kKeyEmpty =
    "Invalid key - must be at least one character.  Key: ";
inline constexpr std::string_view kBadEntry =
    "Entries must be arrays of the form [key: string, value: string], got: ";
inline constexpr std::string_view kWriteValueFailed = "Failed to write value.";
inline constexpr std::string_view kDeleteFolderFailed = "Failed to delete storage directory.";
inline constexpr std::string_view kMergeNotObjects =
    "Failed to merge value - the stored and incoming values must be JSON objects, got: ";
}  // namespace messages

platform::Object makeErrorObject(std::string_view message, std::string_view detail,
                                 std::optional<platform::Value> key = std::nullopt);

// The textual form of an error object, key or entry, as "%@" prints it.
std::string describe(const platform::Value& value);

}  // namespace strivora::datastore
