/*
 * Turns the outcome of a store's setup and manifest load into one phrase for people, or nothing. A
 * setup error is looked at first, then a failed parse, then skipped members; the first that
 * applies decides alone, so one call reports one kind of damage.
 */
#include "host/manifest_damage.h"

#include "datastore/engine/error_object.h"
#include "datastore/engine/store_names.h"
#include "platform/base/json.h"

namespace strivora::host {

namespace {

// The members of other kinds named in a message; the rest are counted.
constexpr std::size_t kNamedMembers = 3;

// Falls back to a description of the whole error object when it has no message or the message is
// not a string.
std::string messageOf(const datastore::StoreError& error) {
  const platform::Object object = datastore::toErrorObject(error);
  const platform::Value* message = object.find("message");
  return message && message->isString() ? message->asString() : datastore::describe(object);
}

std::string otherKindsDamage(const std::vector<datastore::SkippedMember>& members) {
  std::string text = "holds " + std::to_string(members.size()) +
                     (members.size() == 1 ? " member" : " members") + " neither text nor null (";
  for (std::size_t i = 0; i < members.size() && i < kNamedMembers; ++i) {
    if (i > 0) text.append(", ");
    // Written as JSON, so quotes or line breaks inside a key stay escaped within the message.
    text.append(platform::toJson(members[i].key)).append(": ").append(members[i].kind);
  }
  // Five members give three by name, then ", and 2 more"; three or fewer get no such ending.
  if (members.size() > kNamedMembers) {
    text.append(", and ").append(std::to_string(members.size() - kNamedMembers)).append(" more");
  }
  return text + "), which the store reads as no value";
}

}  // namespace

std::optional<std::string> describeManifestDamage(
    const std::optional<datastore::StoreError>& setupError,
    const datastore::ManifestFindings& findings, const platform::Path& manifest) {
  const std::string name = "the manifest " + manifest.string();
  if (setupError) {
    // An error under another key is not the manifest's: the answer is none, and the findings go
    // unread.
    if (setupError->key != datastore::kManifestFileName) return std::nullopt;
    const char* what = setupError->kind == datastore::StoreErrorKind::kIncorrectEncoding
                           ? " is not UTF-8 text ("
                           : " cannot be read (";
    return name + what + messageOf(*setupError) + "), so the store answers with that error";
  }
  if (findings.unparsable) {
    return name + " does not parse, so the store answers as if it held nothing";
  }
  if (findings.skipped.empty()) return std::nullopt;
  return name + " " + otherKindsDamage(findings.skipped);
}

}  // namespace strivora::host
