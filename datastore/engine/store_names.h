// The fixed names of the store: its folders, the backup-exclusion setting,
// and the module and operation names the script bundle calls. Kept in one
// place so a device build can set them to what earlier builds used.
#pragma once

#include <cstddef>
#include <string_view>

namespace strivora::datastore {

// The store folder (under the application-support directory, in a folder
// named by the bundle identifier) and the transit folder (under the documents
// directory) carry the same name.
inline constexpr std::string_view kStoreFolderName = "StrivoraStore_V1";
inline constexpr std::string_view kFirstLegacyFolderName = "StrivoraLocalStore_V1";
inline constexpr std::string_view kSecondLegacyFolderName = "StrivoraLocalStore";

inline constexpr std::string_view kManifestFileName = "manifest.json";

// Boolean in the information dictionary; absent means true.
inline constexpr std::string_view kBackupExclusionSetting = "StrivoraStoreExcludeFromBackup";

inline constexpr std::string_view kModuleName = "KeyValueStore";
inline constexpr std::string_view kStoreQueueLabel = "com.strivora.KeyValueStoreQueue";

// Values of at most this many UTF-16 code units live inline in the manifest.
inline constexpr std::size_t kInlineThreshold = 1024;
// Total cost, in UTF-16 code units, of the long values the cache keeps.
inline constexpr std::size_t kValueCacheCostLimit = 2097152;

}  // namespace strivora::datastore
