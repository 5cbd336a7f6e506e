/*
 * Turns property-list files into the program's own values and answers questions about an
 * application folder from them. open() has readPropertyList() load Info.plist, which checks the
 * bytes, lets libplist parse them and passes the tree to convert(). That function walks the tree
 * recursively and copies what it finds, so the tree can be freed before the result is used. Errors
 * of reading the file pass through unchanged, while unusable content is reported by
 * notAPropertyList(). An open package answers keys from memory but looks at the disk for every
 * resource.
 */
#include "platform/clients/plist_app_package.h"

#include <nettle/base64.h>
#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/files/linux_file_manager.h"

namespace strivora::platform {

namespace {

constexpr char kInfoFileName[] = "Info.plist";
constexpr char kBundleIdentifierKey[] = "CFBundleIdentifier";
// Property-list dates count seconds from 2001-01-01, POSIX time from 1970.
constexpr std::int64_t kPropertyListEpoch = 978307200;

// Own what libplist hands out.
using PlistNode = std::unique_ptr<void, decltype([](plist_t node) { plist_free(node); })>;
using MallocText = std::unique_ptr<char, decltype([](char* memory) { std::free(memory); })>;

// Words the error in the style of a printed Cocoa error. The full path goes into NSFilePath, so
// that the description tells which file failed even when several share a name.
PlatformError notAPropertyList(const Path& file, std::string_view why) {
  return PlatformError{kFileReadUnknown,
                       "Error Domain=NSCocoaErrorDomain Code=" + std::to_string(kFileReadUnknown) +
                           " \"The file “" + file.filename().string() +
                           "” couldn’t be opened.\" UserInfo={NSFilePath=" + file.string() +
                           ", NSDebugDescription=" + std::string(why) + "}"};
}

// Adds the distance between the two epochs: 86400 seconds become POSIX time 978393600, written
// "2001-01-02T00:00:00Z". The sum is made in 64 bits, so no 32-bit input can overflow it.
std::string isoDate(std::int32_t seconds) {
  const std::time_t posix = static_cast<std::time_t>(seconds + kPropertyListEpoch);
  std::tm parts{};
  gmtime_r(&posix, &parts);
  // A 32-bit count reaches about 68 years either side of 2001, so the year has four digits and the
  // text takes 20 characters and its terminator.
  char text[32];
  const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, size);
}

// Borrows `node` and copies its content; the caller still owns the tree. Containers convert their
// members by recursion, so the depth of the calls follows the nesting of the file.
Value convert(plist_t node) {
  switch (const plist_type type = plist_get_node_type(node); type) {
    case PLIST_DICT: {
      Object object;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      MallocText ownedIterator(static_cast<char*>(iterator));
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &key, &value);
        MallocText ownedKey(key);
        // A null value marks the end of the dictionary. The key is the caller's to free, whereas
        // the value still belongs to the tree and must not be freed here.
        if (value == nullptr) break;
        object.set(key == nullptr ? std::string() : std::string(key), convert(value));
      }
      return object;
    }
    case PLIST_ARRAY: {
      Array array;
      const std::uint32_t size = plist_array_get_size(node);
      array.reserve(size);
      for (std::uint32_t i = 0; i < size; ++i) {
        array.push_back(convert(plist_array_get_item(node, i)));
      }
      return array;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      MallocText owned(text);
      return Value(text == nullptr ? std::string() : std::string(text));
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      std::uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      MallocText owned(bytes);
      // Base64 writes 4 characters for every 3 bytes begun, so the bytes 0, 1, 2 fill exactly
      // "AAEC". The raw encoder adds no terminator, and the string needs none.
      std::string text(BASE64_ENCODE_RAW_LENGTH(length), '\0');
      base64_encode_raw(text.data(), length, reinterpret_cast<const std::uint8_t*>(bytes));
      return Value(std::move(text));
    }
    case PLIST_BOOLEAN: {
      std::uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return Value(flag != 0);
    }
    case PLIST_UINT:
    case PLIST_UID: {
      // libplist keeps negative integers in two's complement.
      std::uint64_t number = 0;
      (type == PLIST_UINT ? plist_get_uint_val : plist_get_uid_val)(node, &number);
      // For example, -7 arrives as 18446744073709551609 and the cast makes it -7 again.
      return Value(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
      double number = 0;
      plist_get_real_val(node, &number);
      return Value(number);
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      // The fraction of a second is dropped, as the text has whole seconds.
      return Value(isoDate(seconds));
    }
    default:
      return Value();
  }
}

}  // namespace

Result<Object> readPropertyList(const Path& file) {
  // Only a regular file is read: a pipe or a device in the package would
  // otherwise hold the launch up for ever.
  Result<std::string> bytes = readRegularFileFollowingLinks(file);
  if (!bytes) return bytes.error();
  const std::string& content = bytes.value();
  if (content.empty()) return notAPropertyList(file, "The file is empty.");
  // The parser takes a 32-bit length. Without this check the cast below would wrap, and a file of
  // 4294967296 bytes would be parsed as if it had none.
  if (content.size() > std::numeric_limits<std::uint32_t>::max()) {
    return notAPropertyList(file, "The file is too large for a property list.");
  }
  plist_t root = nullptr;
  plist_from_memory(content.data(), static_cast<std::uint32_t>(content.size()), &root);
  // Takes ownership before the checks, so that each return below frees the tree; a null root is
  // not passed to plist_free().
  PlistNode owned(root);
  if (root == nullptr) return notAPropertyList(file, "The file is not a property list.");
  if (plist_get_node_type(root) != PLIST_DICT) {
    return notAPropertyList(file, "The property list's root is not a dictionary.");
  }
  return convert(root).takeObject();
}

Result<std::unique_ptr<PlistAppPackage>> PlistAppPackage::open(const Path& folder) {
  Result<Object> info = readPropertyList(folder / kInfoFileName);
  if (!info) return info.error();
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<PlistAppPackage>(new PlistAppPackage(folder, std::move(info).value()));
}

std::string PlistAppPackage::bundleIdentifier() const {
  const Value* identifier = info_.find(kBundleIdentifierKey);
  return identifier != nullptr && identifier->isString() ? identifier->asString() : std::string();
}

// Hands out a copy, so the answer stays valid after the package is gone.
std::optional<Value> PlistAppPackage::infoValue(const std::string& key) const {
  if (const Value* value = info_.find(key)) return *value;
  return std::nullopt;
}

std::optional<Path> PlistAppPackage::pathForResource(const std::string& name,
                                                     const std::string& extension) const {
  const Path resource = folder_ / (extension.empty() ? name : name + "." + extension);
  std::error_code error;
  // The overload with an error code reports trouble without throwing, so a missing file and a path
  // that cannot be examined both answer none. It follows links, but the path returned is that of
  // the link.
  if (!std::filesystem::is_regular_file(resource, error)) return std::nullopt;
  return resource;
}

}  // namespace strivora::platform
