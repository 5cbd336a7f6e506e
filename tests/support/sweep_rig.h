// Test-only: a store on a temporary container for fault and power-loss
// sweeps, and the workloads they run. The rig's file managers are stacked:
// FailingFileManager (fails calls on cue) over CrashingFileManager (loses
// power on cue) over the real LinuxFileManager, so one rig serves both kinds
// of sweep. A reference run of a workload, free of faults, gives the state of
// the store after each request, against which a broken run is judged.
//
// Not thread-safe: one test thread drives a rig and calls the operations
// itself, as the store queue would.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datastore/engine/error_object.h"
#include "datastore/engine/store_names.h"
#include "datastore/engine/store_process.h"
#include "datastore/engine/value_file_name.h"
#include "datastore/module/key_value_store.h"
#include "platform/base/json.h"
#include "platform/base/low_memory.h"
#include "platform/fakes/crashing_file_manager.h"
#include "platform/fakes/failing_file_manager.h"
#include "platform/fakes/fake_app_package.h"
#include "platform/fakes/recording_log.h"
#include "platform/files/container_search_paths.h"
#include "platform/files/linux_file_manager.h"
#include "platform/framework/module_dispatch.h"

namespace strivora::datastore::testing {

namespace fs = std::filesystem;

// Keys and their values; a key without a value is left out.
using StoreState = std::map<std::string, std::string>;

// Every key the workloads touch, and the one each check writes last.
inline const std::vector<std::string> kSweepKeys = {"a", "b", "c", "d", "e"};
inline constexpr const char* kHealKey = "heal";

// A value past the inline threshold, so that it lives in a value file.
inline std::string longValue(std::string_view tag) {
  return std::string(tag) + ":" + std::string(kInlineThreshold + 10, 'x');
}
// A JSON object text past the inline threshold.
inline std::string longObject(std::string_view tag) {
  return R"({"tag":")" + std::string(tag) + R"(","pad":")" + std::string(kInlineThreshold, 'p') +
         "\"}";
}

// What a store shows before a workload: inline text, JSON objects for merges,
// and long values of both kinds.
inline StoreState initialState() {
  return {{"a", R"({"n":1})"}, {"b", longObject("b")}, {"c", "plain c"}, {"d", longValue("d")}};
}

struct Request {
  std::string method;
  std::string arguments;  // the argument list, as JSON
};

struct Workload {
  std::string name;
  StoreState inStore;   // preloaded into the store folder
  StoreState inLegacy;  // preloaded into the first legacy folder
  // Run the setup step (by a listKeys) before the requests, so that faults
  // reach the requests' own calls.
  bool setUpFirst = true;
  std::vector<Request> requests;
};

struct Answer {
  int calls = 0;
  platform::Array arguments;
  bool powerWasOn = false;  // the answer was given before the power went
};

// Whether an answer of `method` reports success: every error slot is null.
inline bool succeeded(const Answer& answer) {
  return answer.calls == 1 && !answer.arguments.empty() && answer.arguments[0].isNull();
}

// Where rigs put their containers: a memory file system when there is one.
// What survives is decided by CrashingFileManager's model, not by the disk, so
// a real disk would only add the waits of its journal to thousands of runs.
inline fs::path sweepFolder() {
  const fs::path memory = "/dev/shm";
  if (::access(memory.c_str(), W_OK | X_OK) == 0 && fs::is_directory(memory)) return memory;
  return fs::temp_directory_path();
}

class SweepRig {
 public:
  SweepRig() {
    std::string pattern = (sweepFolder() / "strivora-sweep-XXXXXX").string();
    container_ = ::mkdtemp(pattern.data());
    fs::create_directories(documents());
    package_.setBundleIdentifier("com.strivora.sweep");
    searchPaths_ = std::make_unique<platform::ContainerSearchPaths>(container_);
    disk_ = std::make_unique<platform::CrashingFileManager>(linux_, container_);
    faults_ = std::make_unique<platform::FailingFileManager>(*disk_);
  }
  ~SweepRig() {
    restartProcess();
    faults_.reset();
    disk_.reset();
    fs::remove_all(container_);
  }
  SweepRig(const SweepRig&) = delete;
  SweepRig& operator=(const SweepRig&) = delete;

  fs::path documents() const { return container_ / "Documents"; }
  fs::path storeFolder() const {
    return container_ / "Library" / "Application Support" / package_.bundleIdentifier() /
           kStoreFolderName;
  }
  fs::path legacyFolder() const { return documents() / kFirstLegacyFolderName; }

  // Writes `state` as a store would into `folder` (nothing when empty), and
  // makes everything in the container durable.
  void preload(const fs::path& folder, const StoreState& state) {
    if (state.empty()) return;
    fs::create_directories(folder);
    std::string manifest = "{";
    for (const auto& [key, value] : state) {
      if (manifest.size() > 1) manifest.push_back(',');
      platform::appendJsonString(manifest, key);
      manifest.push_back(':');
      if (value.size() <= kInlineThreshold) {
        platform::appendJsonString(manifest, value);
        continue;
      }
      manifest.append("null");
      std::ofstream(folder / valueFileName(key), std::ios::binary) << value;
    }
    manifest.push_back('}');
    std::ofstream(folder / kManifestFileName, std::ios::binary) << manifest;
    disk_->restart(platform::Crash::kProcessKill);
  }
  void preload(const Workload& workload) {
    preload(storeFolder(), workload.inStore);
    preload(legacyFolder(), workload.inLegacy);
  }

  platform::FailingFileManager& faults() { return *faults_; }
  platform::CrashingFileManager& disk() { return *disk_; }
  platform::fakes::RecordingLogChannel& log() { return log_; }

  // The current store; the first call of a process runs the migration.
  KeyValueStore& store() {
    if (!process_) {
      environment_ = std::make_unique<StoreEnvironment>(
          StoreEnvironment{*faults_, *searchPaths_, package_, log_, systemLog_});
      process_ = std::make_unique<StoreProcess>(*environment_, warnings_);
      for (const fs::path& folder : syncBeforeFirstChange_) process_->syncBeforeFirstChange(folder);
    }
    if (!store_) store_ = std::make_unique<KeyValueStore>(*process_);
    return *store_;
  }
  // Folders each process's first change syncs (StoreProcess).
  void syncBeforeFirstChange(const fs::path& folder) { syncBeforeFirstChange_.push_back(folder); }
  fs::path container() const { return container_; }

  // A low-memory warning: the value cache lets go of every value.
  void lowMemory() { warnings_.post(); }
  // Ends the process: the next store() starts with fresh process state.
  void restartProcess() {
    store_.reset();
    process_.reset();
  }

  Answer call(std::string_view method, std::string_view argumentsJson) {
    platform::ParsedJson parsed = platform::parseJson(argumentsJson);
    EXPECT_TRUE(parsed.ok() && parsed.value().isArray()) << argumentsJson;
    Answer answer;
    store().invoke(method, parsed.value().asArray(), [&](platform::Array arguments) {
      ++answer.calls;
      answer.arguments = std::move(arguments);
      answer.powerWasOn = !disk_->powerLost();
    });
    return answer;
  }

  // Queues every request behind a held store queue, as a burst from the
  // bridge arrives, so that they run as one group, and waits for them all.
  std::vector<Answer> callAsOneBurst(const std::vector<Request>& requests) {
    KeyValueStore& module = store();
    std::vector<Answer> answers(requests.size());
    std::promise<void> gate;
    module.methodQueue().async([opened = gate.get_future().share()] { opened.wait(); });
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const platform::ParsedJson arguments = platform::parseJson(requests[i].arguments);
      EXPECT_TRUE(platform::dispatchCall(
          module, requests[i].method, arguments.value(),
          [this, &answers, i](platform::Array arguments) {
            ++answers[i].calls;
            answers[i].arguments = std::move(arguments);
            answers[i].powerWasOn = !disk_->powerLost();
          },
          [](std::string) {}));
    }
    gate.set_value();
    module.methodQueue().sync([] {});
    return answers;
  }

  // The values of `keys` as a read answers them; `errors` is its errors slot.
  struct Read {
    StoreState values;
    platform::Value errors;
  };
  Read readAll(const std::vector<std::string>& keys = kSweepKeys) {
    platform::Array names(keys.begin(), keys.end());
    Answer answer = call("read", platform::toJson(platform::list(names)));
    Read read;
    if (answer.arguments.size() != 2 || !answer.arguments[1].isArray()) {
      ADD_FAILURE() << "read answered " << platform::toJson(answer.arguments);
      return read;
    }
    read.errors = answer.arguments[0];
    for (const platform::Value& pair : answer.arguments[1].asArray()) {
      const platform::Array& item = pair.asArray();
      if (item[1].isString()) read.values[item[0].asString()] = item[1].asString();
    }
    return read;
  }

  // Writes the heal key and reads it back: the store works.
  void expectWorking(const std::string& where) {
    EXPECT_EQ(platform::toJson(call("write", R"([[["heal","ok"]]])").arguments), "[null]") << where;
    EXPECT_EQ(readAll({kHealKey}).values, (StoreState{{kHealKey, "ok"}})) << where;
  }

  // The manifest on disk, when there is one, is a JSON object.
  void expectManifestParses(const std::string& where) {
    const fs::path path = storeFolder() / kManifestFileName;
    if (!fs::exists(path)) return;
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const platform::ParsedJson parsed = platform::parseJson(text);
    EXPECT_TRUE(parsed.ok() && parsed.value().isObject()) << where << ": " << text;
  }

 private:
  fs::path container_;
  std::vector<fs::path> syncBeforeFirstChange_;
  platform::LinuxFileManager linux_;
  std::unique_ptr<platform::CrashingFileManager> disk_;
  std::unique_ptr<platform::FailingFileManager> faults_;
  platform::fakes::FakeAppPackage package_;
  std::unique_ptr<platform::ContainerSearchPaths> searchPaths_;
  platform::fakes::RecordingLogChannel log_;
  platform::fakes::RecordingSystemLog systemLog_;
  platform::LowMemoryWarnings warnings_;
  std::unique_ptr<StoreEnvironment> environment_;
  std::unique_ptr<StoreProcess> process_;
  std::unique_ptr<KeyValueStore> store_;
};

// The state of the store before the first request and after each one, from
// a run without faults: states[i] is the state after i requests.
inline std::vector<StoreState> referenceStates(const Workload& workload) {
  SweepRig rig;
  rig.preload(workload);
  std::vector<StoreState> states{rig.readAll().values};
  for (const Request& request : workload.requests) {
    const Answer answer = rig.call(request.method, request.arguments);
    EXPECT_TRUE(succeeded(answer)) << workload.name << ": " << request.method << " answered "
                                   << platform::toJson(answer.arguments);
    states.push_back(rig.readAll().values);
  }
  return states;
}

// The state the requests of `workload` that answered done make, applied
// alone and in order, as if the others had not been sent.
inline StoreState stateOfDone(const Workload& workload, const std::vector<bool>& done) {
  Workload sent = workload;
  sent.requests.clear();
  for (std::size_t i = 0; i < workload.requests.size(); ++i) {
    if (done[i]) sent.requests.push_back(workload.requests[i]);
  }
  return referenceStates(sent).back();
}

// The value of `key` in `state`, "(none)" when it has none.
inline std::string valueIn(const StoreState& state, const std::string& key) {
  const auto found = state.find(key);
  return found == state.end() ? "(none)" : found->second;
}

}  // namespace strivora::datastore::testing
