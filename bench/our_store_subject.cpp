#include "bench/our_store_subject.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "datastore/engine/store_names.h"
#include "platform/base/json.h"
#include "platform/framework/module_dispatch.h"

namespace strivora::bench {

namespace {

constexpr const char* kBundleIdentifier = "com.strivora.bench";

// The package of an application that sets nothing in its information
// dictionary: the store folder is excluded from backups, as by default.
class BenchPackage final : public platform::AppPackage {
 public:
  platform::Path path() const override { return "/"; }
  std::string bundleIdentifier() const override { return kBundleIdentifier; }
  std::optional<platform::Value> infoValue(const std::string&) const override {
    return std::nullopt;
  }
  std::optional<platform::Path> pathForResource(const std::string&,
                                                const std::string&) const override {
    return std::nullopt;
  }
};

class SilentLog final : public platform::LogChannel {
 public:
  void log(platform::LogLevel, std::string_view) override {}
};

class SilentSystemLog final : public platform::SystemLog {
 public:
  void write(std::string_view) override {}
};

platform::Array keyArray(const std::vector<std::string>& keys) {
  platform::Array array;
  array.reserve(keys.size());
  for (const std::string& key : keys) array.emplace_back(key);
  return array;
}

}  // namespace

OurStoreSubject::OurStoreSubject(std::filesystem::path container)
    : container_(std::move(container)),
      searchPaths_(container_),
      package_(std::make_unique<BenchPackage>()),
      log_(std::make_unique<SilentLog>()),
      systemLog_(std::make_unique<SilentSystemLog>()) {
  std::filesystem::create_directories(container_ / "Documents");
}

OurStoreSubject::~OurStoreSubject() { close(); }

std::filesystem::path OurStoreSubject::storeFolderIn(const std::filesystem::path& container) {
  return platform::ContainerSearchPaths(container).applicationSupportDirectory() /
         kBundleIdentifier / datastore::kStoreFolderName;
}

void OurStoreSubject::open() {
  close();
  process_ = std::make_unique<datastore::StoreProcess>(
      datastore::StoreEnvironment{files_, searchPaths_, *package_, *log_, *systemLog_}, warnings_);
  store_ = std::make_unique<datastore::KeyValueStore>(*process_);
}

void OurStoreSubject::close() {
  answer_.clear();
  store_.reset();
  process_.reset();
}

void OurStoreSubject::call(std::string_view method, platform::Array arguments) {
  int answers = 0;
  store_->invoke(method, std::move(arguments), [&](platform::Array answer) {
    ++answers;
    answer_ = std::move(answer);
  });
  if (answers != 1 || answer_.empty() || !answer_[0].isNull()) {
    const std::string answer = platform::toJson(platform::Value(answer_));
    std::fprintf(stderr, "our store: %.*s failed: %.300s\n", static_cast<int>(method.size()),
                 method.data(), answer.c_str());
    std::abort();
  }
}

void OurStoreSubject::prepareRead(const std::vector<std::string>& keys) {
  // The keys as the bridge hands them to the module: read from the request's
  // JSON.
  std::string text = platform::toJson(platform::list(keyArray(keys)));
  text.reserve(text.size() + platform::kJsonPadding);
  readRequest_ = platform::parseJsonInPlace(text).value().takeArray();
}

void OurStoreSubject::runRead() { call("read", readRequest_); }

std::optional<std::string> OurStoreSubject::lastReadValue() {
  const platform::Value& value = answer_.at(1).asArray().at(0).asArray().at(1);
  if (value.isNull()) return std::nullopt;
  return value.asString();
}

// The entries as the bridge hands them to the module: read from the
// request's JSON, where many entries become one list of text pairs
// (platform::TextPairList).
void OurStoreSubject::prepareWrite(const std::vector<Entry>& entries) {
  platform::Array items;
  items.reserve(entries.size());
  for (const auto& [key, value] : entries) items.emplace_back(platform::list(key, value));
  std::string text = platform::toJson(platform::list(std::move(items)));
  text.reserve(text.size() + platform::kJsonPadding);
  writeRequest_ = platform::parseJsonInPlace(text).value().takeArray();
}

// The request goes to the module as the framework's dispatch hands it over:
// moved, not copied (each write is prepared anew before it runs).
void OurStoreSubject::runWrite() {
  call("write", std::move(writeRequest_));
  writeRequest_.clear();
  answer_.clear();
}

// The requests go through the framework's dispatch onto the store queue,
// held back behind a gate until all are queued, as a burst that arrived
// while the queue was busy.
void OurStoreSubject::runBurst(const std::vector<Entry>& entries) {
  std::vector<platform::Value> requests;
  requests.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    requests.emplace_back(platform::list(platform::list(platform::list(key, value))));
  }
  platform::SerialQueue& queue = store_->methodQueue();
  std::promise<void> gate;
  queue.async([opened = gate.get_future().share()] { opened.wait(); });
  std::atomic<std::size_t> failures{0};
  for (platform::Value& request : requests) {
    const bool queued = platform::dispatchCall(
        *store_, "write", std::move(request),
        [&failures](platform::Array answer) {
          if (answer.empty() || !answer[0].isNull()) ++failures;
        },
        [&failures](std::string) { ++failures; });
    if (!queued) ++failures;
  }
  gate.set_value();
  queue.sync([] {});
  if (failures != 0) {
    std::fprintf(stderr, "our store: %zu writes of a burst failed\n", failures.load());
    std::abort();
  }
}

void OurStoreSubject::prepareMerge(const std::string& key, const std::string& incoming) {
  mergeRequest_ = platform::list(platform::list(platform::list(key, incoming)));
}

void OurStoreSubject::runMerge() {
  call("merge", mergeRequest_);
  answer_.clear();
}

void OurStoreSubject::remove(const std::string& key) {
  call("remove", platform::list(platform::list(key)));
  answer_.clear();
}

void OurStoreSubject::dropCaches() { warnings_.post(); }

}  // namespace strivora::bench
