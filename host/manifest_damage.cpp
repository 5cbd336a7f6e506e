#include "host/manifest_damage.h"

#include "datastore/engine/error_object.h"
#include "datastore/engine/store_files.h"
#include "datastore/engine/store_names.h"
#include "datastore/tools/other_kind_entries.h"
#include "platform/base/json.h"

namespace strivora::host {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The members of other kinds named in a message; the rest are counted.
constexpr std::size_t kNamedMembers = 3;

std::string messageOf(const datastore::StoreError& error) {
  const platform::Object object = datastore::toErrorObject(error);
  const platform::Value* message = object.find("message");
  return message && message->isString() ? message->asString() : datastore::describe(object);
}

std::string otherKindsDamage(const std::vector<datastore::OtherKindEntry>& entries) {
  std::string text = "holds " + std::to_string(entries.size()) +
                     (entries.size() == 1 ? " member" : " members") + " neither text nor null (";
  for (std::size_t i = 0; i < entries.size() && i < kNamedMembers; ++i) {
    if (i > 0) text.append(", ");
    text.append(platform::toJson(entries[i].key)).append(": ").append(entries[i].kind);
  }
  if (entries.size() > kNamedMembers) {
    text.append(", and ").append(std::to_string(entries.size() - kNamedMembers)).append(" more");
  }
  return text + "), which the store reads as no value";
}

}  // namespace

void ManifestLogWatch::log(platform::LogLevel level, std::string_view text) {
  if (text.starts_with(datastore::manifest_log::kUnparsable)) unparsable_.store(true);
  target_.log(level, text);
}

std::optional<std::string> describeManifestDamage(
    const std::optional<datastore::StoreError>& setupError, const ManifestLogWatch& watch,
    platform::FileManager& files, const platform::Path& manifest) {
  const std::string name = "the manifest " + manifest.string();
  if (setupError) {
    if (setupError->key != datastore::kManifestFileName) return std::nullopt;
    const char* what = setupError->kind == datastore::StoreErrorKind::kIncorrectEncoding
                           ? " is not UTF-8 text ("
                           : " cannot be read (";
    return name + what + messageOf(*setupError) + "), so the store answers with that error";
  }
  if (watch.sawUnparsable()) {
    return name + " does not parse, so the store answers as if it held nothing";
  }
  // The store has just read it as UTF-8 text: its bytes are that text, but
  // for a leading byte-order mark, which the store drops. (The store's own
  // read is not to be had from outside it: this second one costs about a
  // tenth of a millisecond a megabyte.)
  platform::Result<std::string> bytes = files.readFile(manifest);
  if (!bytes) return std::nullopt;
  std::string_view text = bytes.value();
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  const std::vector<datastore::OtherKindEntry> others = datastore::otherKindEntries(text);
  if (others.empty()) return std::nullopt;
  return name + " " + otherKindsDamage(others);
}

}  // namespace strivora::host
