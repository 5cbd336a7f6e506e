// Arbitrary lines into the bridge, which drives a real store on a temporary
// container. Checks that every line that is not blank gets exactly one answer
// line, that each answer is a JSON object with an id and an answer or an
// error, and that what the store holds afterwards is what a new store
// instance reads back from the files.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "datastore/engine/store_names.h"
#include "fuzz/fuzz_store.h"
#include "host/bridge.h"
#include "platform/base/json.h"

namespace {

using strivora::fuzz::FuzzStore;
using strivora::fuzz::require;
using strivora::platform::Array;
using strivora::platform::list;
using strivora::platform::Object;
using strivora::platform::Value;

class StoreTarget final : public strivora::host::BridgeTarget {
 public:
  explicit StoreTarget(FuzzStore& fuzz) : fuzz_(fuzz) {}
  strivora::platform::NativeModule* module(std::string_view name) override {
    return name == strivora::datastore::kModuleName ? &fuzz_.store() : nullptr;
  }
  bool openURL(const std::string&, const Object&) override { return false; }
  void reload() override { fuzz_.newStore(); }
  // The fuzzed store's files are fakes with no device conditions to change.
  void changeDevice(strivora::host::DeviceChange) override {}

 private:
  FuzzStore& fuzz_;
};

bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

void checkAnswerLine(std::string_view line) {
  const strivora::platform::ParsedJson answer = strivora::platform::parseJson(line);
  require(answer.ok() && answer.value().isObject(), "an answer line is a JSON object");
  const Object& object = answer.value().asObject();
  require(object.size() == 2 && object.find("id") &&
              (object.find("answer") != nullptr) != (object.find("error") != nullptr),
          "an answer has an id and an answer or an error");
}

// Every key the store lists, with the value it reads, sorted by key.
Array contents(FuzzStore& fuzz) {
  const Array listed = fuzz.call("listKeys");
  require(listed.size() == 2 && listed[0].isNull(), "the store lists its keys");
  const Array read = fuzz.call("read", list(listed[1]));
  require(read.size() == 2 && read[0].isNull(), "the store reads its keys");
  Array pairs = read[1].asArray();
  std::sort(pairs.begin(), pairs.end(), [](const Value& a, const Value& b) {
    return a.asArray()[0].asString() < b.asArray()[0].asString();
  });
  return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzStore fuzz;
  static StoreTarget target(fuzz);
  fuzz.reset();

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  std::size_t requests = 0;
  {
    strivora::host::Bridge bridge(target, out);
    for (std::size_t start = 0; start <= input.size();) {
      const std::size_t end = std::min(input.find('\n', start), input.size());
      const std::string_view line = input.substr(start, end - start);
      requests += !isBlank(line);
      bridge.handleLine(line);
      start = end + 1;
    }
    bridge.drain();
  }

  const std::string answers = out.str();
  require(static_cast<std::size_t>(std::count(answers.begin(), answers.end(), '\n')) == requests,
          "one answer line per request");
  for (std::size_t start = 0; start < answers.size();) {
    const std::size_t end = answers.find('\n', start);
    checkAnswerLine(std::string_view(answers).substr(start, end - start));
    start = end + 1;
  }

  const Array before = contents(fuzz);
  fuzz.newStore();
  require(contents(fuzz) == before, "a new store instance reads back what the store held");
  return 0;
}
