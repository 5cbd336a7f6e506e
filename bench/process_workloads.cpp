// Whole-process rows: what a user meets when a script starts a new process.
// A cold `strivora store get` of one key and a cold `strivora run` that
// answers one Read of every key, against the `sqlite3` shell on the same
// data (write-ahead log) and `cat` of the manifest; bursts of unawaited
// single-key writes and merges piped into one `strivora run`, against the
// `sqlite3` shell doing the same autocommitted changes (synchronous=FULL);
// 100 unawaited writes of 1 MB values against the same writes awaited one by
// one, for time and peak memory; and a 5 MB value written and read back over
// the bridge of a running session, against the same bytes written and synced (the format's floor)
// and `cat` of its value file into a pipe.
//
// The contenders of a row run in turn within each iteration, in an order
// that rotates; each one's median time, and its median peak resident size,
// become counters "<name>" and "<name>_peak". Preparing the data is not
// timed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "bench/bench_stores.h"
#include "bench/physical_limit.h"
#include "bench/process_runner.h"
#include "bench/workloads.h"
#include "datastore/engine/store_names.h"
#include "datastore/engine/value_file_name.h"
#include "platform/base/json.h"

namespace strivora::bench {

namespace {

constexpr const char* kSqliteShell = "/usr/bin/sqlite3";
constexpr const char* kCat = "/bin/cat";
constexpr std::size_t kBurstStoreSize = 1000;
constexpr std::size_t kBridgeValueBytes = 5 << 20;
constexpr const char* kBridgeKey = "app-state";
constexpr std::size_t kLargeBurstCount = 100;
constexpr std::size_t kLargeBurstValueBytes = 1 << 20;

// A contender: a command line and its input, or (`run` set) timed work of
// its own inside a running session.
struct Command {
  std::string name;
  std::vector<std::string> argv = {};
  std::filesystem::path input = {};
  std::function<ProcessRun()> run = {};
};

ProcessRun runCommand(const Command& command) {
  return command.run ? command.run() : runProcess(command.argv, command.input);
}

template <typename Number>
Number median(std::vector<Number> samples) {
  const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

// The commands of a row, and counters it reports besides their times.
struct ProcessContest {
  std::vector<Command> commands;
  std::map<std::string, double> counters = {};
};

void runProcessContest(benchmark::State& state, const ProcessContest& contest) {
  const std::vector<Command>& commands = contest.commands;
  std::vector<std::vector<double>> seconds(commands.size());
  std::size_t round = 0;
  for (auto _ : state) {
    double total = 0;
    for (std::size_t turn = 0; turn < commands.size(); ++turn) {
      const std::size_t index = (round + turn) % commands.size();
      const ProcessRun run = runCommand(commands[index]);
      seconds[index].push_back(run.seconds);
      total += run.seconds;
    }
    ++round;
    state.SetIterationTime(total);
  }
  for (std::size_t index = 0; index < commands.size(); ++index) {
    const Command& command = commands[index];
    state.counters[command.name] = median(seconds[index]);
    if (!command.run) {
      state.counters[command.name + "_peak"] =
          static_cast<double>(peakOfProcess(command.argv, command.input));
    }
  }
  for (const auto& [name, value] : contest.counters) state.counters[name] = value;
}

void registerProcessContest(const std::string& name, double minSeconds,
                            std::function<ProcessContest()> make) {
  benchmark::RegisterBenchmark(
      name.c_str(),
      [make = std::move(make)](benchmark::State& state) { runProcessContest(state, make()); })
      ->UseManualTime()
      ->MinTime(minSeconds)
      ->Unit(benchmark::kMillisecond);
}

// A JSON object of about 160 bytes, as an app keeps a record.
std::string appValue(std::size_t index, std::size_t generation) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"id\":%zu,\"rev\":%zu,\"kind\":\"run\",\"title\":\"Morning run %zu\","
                "\"distance_km\":5.25,\"duration_s\":1800,\"done\":true,"
                "\"tags\":[\"outdoor\",\"morning\"],\"updated\":\"2026-12-14T07:30:00Z\"}",
                index, generation, index);
  return text;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::string sqlQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

void sqliteExecute(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    std::abort();
  }
}

// A container and a database holding the same `size` keys and values.
struct ProcessStore {
  std::filesystem::path folder;
  std::filesystem::path container;
  std::filesystem::path database;
  std::filesystem::path manifest;
  std::size_t storedBytes = 0;
};

std::filesystem::path storeFolderOf(const std::filesystem::path& container) {
  // The example package's bundle identifier, which strivora uses by default.
  return container / "Library" / "Application Support" / "com.strivora.app" /
         datastore::kStoreFolderName;
}

std::vector<std::string> strivora(std::vector<std::string> arguments,
                                  const std::filesystem::path& container) {
  arguments.insert(arguments.begin(), strivoraExecutable().string());
  arguments.push_back("--container");
  arguments.push_back(container.string());
  return arguments;
}

const ProcessStore& processStore(std::size_t size) {
  static std::map<std::size_t, ProcessStore> stores;
  auto [at, added] = stores.try_emplace(size);
  ProcessStore& store = at->second;
  if (!added) return store;
  store.folder = runFolder() / ("process-" + std::to_string(size));
  store.container = store.folder / "container";
  // Each store in a folder of its own, as an app's container is: the
  // shell's journal files, made and removed at every run, stay out of the
  // folder that holds the container, which a session's first change syncs.
  store.database = store.folder / "sqlite" / "kv.db";
  std::filesystem::create_directories(store.container);
  std::filesystem::create_directories(store.database.parent_path());
  std::string import = "{";
  sqlite3* db = nullptr;
  if (sqlite3_open(store.database.c_str(), &db) != SQLITE_OK) std::abort();
  sqliteExecute(db,
                "PRAGMA journal_mode=WAL; CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT);"
                "BEGIN");
  for (std::size_t i = 0; i < size; ++i) {
    const std::string key = keyName(i);
    const std::string value = appValue(i, 0);
    if (i > 0) import += ',';
    platform::appendJsonString(import, key);
    import += ':';
    platform::appendJsonString(import, value);
    sqliteExecute(db, "INSERT INTO kv VALUES(" + sqlQuote(key) + "," + sqlQuote(value) + ")");
    store.storedBytes += key.size() + value.size();
  }
  sqliteExecute(db, "COMMIT");
  sqlite3_close(db);
  import += '}';
  writeFile(store.folder / "import.json", import);
  runProcess(
      strivora({"store", "import", (store.folder / "import.json").string()}, store.container));
  store.manifest = storeFolderOf(store.container) / datastore::kManifestFileName;
  return store;
}

std::string readRequest(std::size_t id, const std::vector<std::string>& keys) {
  platform::Array list;
  for (const std::string& key : keys) list.emplace_back(key);
  return platform::toJson(platform::Object{{"id", static_cast<std::int64_t>(id)},
                                           {"module", "KeyValueStore"},
                                           {"method", "read"},
                                           {"args", platform::list(std::move(list))}});
}

std::string changeRequest(std::size_t id, const char* method, const std::string& key,
                          const std::string& value) {
  return platform::toJson(
      platform::Object{{"id", static_cast<std::int64_t>(id)},
                       {"module", "KeyValueStore"},
                       {"method", method},
                       {"args", platform::list(platform::list(platform::list(key, value)))}});
}

// Aborts unless `output` holds `expected` at least `times` times: a row
// that timed error answers would say nothing.
void expectAnswers(const std::string& output, std::string_view expected, std::size_t times) {
  std::size_t found = 0;
  for (std::size_t at = output.find(expected); at != std::string::npos;
       at = output.find(expected, at + 1)) {
    ++found;
  }
  if (found < times || output.find("\"error\"") != std::string::npos) {
    std::fprintf(stderr, "process rows: unexpected answers: %.300s\n", output.c_str());
    std::abort();
  }
}

ProcessContest coldGet(std::size_t size) {
  const ProcessStore& store = processStore(size);
  const std::string key = keyName(size / 2);
  expectAnswers(outputOfProcess(strivora({"store", "get", key}, store.container)),
                R"("id\":)" + std::to_string(size / 2), 1);
  return {{
      {"ours", strivora({"store", "get", key}, store.container)},
      {"sqlite3",
       {kSqliteShell, store.database.string(),
        "SELECT value FROM kv WHERE key=" + sqlQuote(key) + ";"}},
      {"cat", {kCat, store.manifest.string()}},
  }};
}

ProcessContest coldRun(std::size_t size) {
  const ProcessStore& store = processStore(size);
  const std::filesystem::path request = store.folder / "read-all.jsonl";
  if (!std::filesystem::exists(request)) writeFile(request, readRequest(1, storeKeys(size)) + "\n");
  const std::filesystem::path empty = runFolder() / "process-empty";
  std::filesystem::create_directories(empty);
  expectAnswers(outputOfProcess(strivora({"run"}, store.container), request),
                R"({"id":1,"answer":[null,[[")", 1);
  return {{
              {"ours", strivora({"run"}, store.container), request},
              {"sqlite3", {kSqliteShell, store.database.string(), "SELECT key, value FROM kv;"}},
              {"cat", {kCat, store.manifest.string()}},
              {"empty", strivora({"run"}, empty)},
          },
          {{"stored_bytes", static_cast<double>(store.storedBytes)}}};
}

// Bursts go to a store of kBurstStoreSize keys, rewriting keys of their own
// each time, so the store keeps its size. Each contender's runs alternate
// between two inputs whose values differ, so that every run really changes
// what it touches: an upsert that leaves a row's bytes as they were makes
// SQLite write and sync nothing, which would time a commit that never
// happens.
ProcessContest burst(std::size_t count, bool merge) {
  const ProcessStore& store = processStore(kBurstStoreSize);
  const std::string kind = merge ? "merge" : "write";
  const std::string name = "burst-" + kind + "-" + std::to_string(count);
  std::array<std::filesystem::path, 2> ours;
  std::array<std::filesystem::path, 2> theirs;
  for (std::size_t generation = 0; generation < 2; ++generation) {
    ours[generation] = store.folder / (name + "-" + std::to_string(generation));
    theirs[generation] = ours[generation].string() + ".sql";
    std::string lines;
    std::string sql = "PRAGMA synchronous=FULL;\n";
    for (std::size_t i = 0; i < count; ++i) {
      const std::string key = "burst-" + std::to_string(i);
      const std::string value =
          merge ? R"({"rev":)" + std::to_string(generation) + R"(,"more":{"x":1}})"
                : appValue(i, generation);
      lines += changeRequest(i, kind.c_str(), key, value) + "\n";
      sql += merge
                 ? "INSERT INTO kv VALUES(" + sqlQuote(key) + "," + sqlQuote(value) +
                       ") ON CONFLICT(key) DO UPDATE SET value=json_patch(value, excluded.value);\n"
                 : "INSERT OR REPLACE INTO kv VALUES(" + sqlQuote(key) + "," + sqlQuote(value) +
                       ");\n";
    }
    writeFile(ours[generation], lines);
    writeFile(theirs[generation], sql);
  }
  const std::vector<std::string> argv = strivora({"run"}, store.container);
  expectAnswers(outputOfProcess(argv, ours[0]), R"("answer":[null])", count);
  const std::vector<std::string> shell = {kSqliteShell, store.database.string()};
  const auto alternating = [](std::vector<std::string> command,
                              std::array<std::filesystem::path, 2> inputs) {
    return [command = std::move(command), inputs = std::move(inputs),
            turn = std::size_t{0}]() mutable { return runProcess(command, inputs[turn++ % 2]); };
  };
  return {{
      {"ours", {}, {}, alternating(argv, ours)},
      {"sqlite3", {}, {}, alternating(shell, theirs)},
  }};
}

// kLargeBurstCount writes of 1 MB values to ten keys: piped at once into one
// `run` ("unawaited"), and sent by a client that waits for each answer
// before it sends the next ("awaited"). Their peak resident sizes are
// measured once each, untimed, as counters.
ProcessContest largeBurst() {
  const std::filesystem::path folder = runFolder() / "process-large-burst";
  const std::filesystem::path container = folder / "container";
  const std::filesystem::path input = folder / "writes.jsonl";
  std::filesystem::create_directories(container);
  static std::vector<std::string> lines;
  if (lines.empty()) {
    std::string all;
    for (std::size_t i = 0; i < kLargeBurstCount; ++i) {
      lines.push_back(changeRequest(i, "write", "large-" + std::to_string(i % 10),
                                    jsonObject(kLargeBurstValueBytes, "member", i)));
      all += lines.back() + "\n";
    }
    writeFile(input, all);
  }
  const std::vector<std::string> argv = strivora({"run"}, container);
  expectAnswers(outputOfProcess(argv, input), R"("answer":[null])", kLargeBurstCount);
  const auto awaited = [argv](std::size_t* peak) {
    const auto start = std::chrono::steady_clock::now();
    Session session(argv);
    for (const std::string& line : lines) expectAnswers(session.request(line), "[null]", 1);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (peak) *peak = session.peakBytes();
    return ProcessRun{.seconds = elapsed.count()};
  };
  std::size_t awaitedPeak = 0;
  awaited(&awaitedPeak);
  return {{
              {"unawaited", argv, input},
              {"awaited", {}, {}, [awaited] { return awaited(nullptr); }},
          },
          {{"awaited_peak", static_cast<double>(awaitedPeak)}}};
}

// A session kept up between iterations, with the long value written once
// before (so a read has something to read).
ProcessContest bridgeLongValue() {
  // A container of its own: the session owns it for as long as it runs, and
  // one process owns a container at a time.
  static const std::filesystem::path container = runFolder() / "process-bridge";
  std::filesystem::create_directories(container);
  static std::unique_ptr<Session> session;
  static std::string write;
  static std::string read;
  if (!session) {
    session = std::make_unique<Session>(strivora({"run"}, container));
    const std::string value = jsonObject(kBridgeValueBytes, "member", 1);
    write = changeRequest(1, "write", kBridgeKey, value);
    read = readRequest(2, {kBridgeKey});
    session->request(write);
  }
  const std::filesystem::path valueFile =
      storeFolderOf(container) / datastore::valueFileName(kBridgeKey);
  const std::filesystem::path floor = limitFolder(kBurstStoreSize) / "long-value";
  const auto timed = [](const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return ProcessRun{.seconds = elapsed.count()};
  };
  return {{
      {"ours_write", {}, {}, [timed] { return timed([] { session->request(write); }); }},
      {"limit_write",
       {},
       {},
       [timed, valueFile, floor] {
         const FileBytes bytes = readWhole(valueFile);  // not timed: the bytes are at hand
         return timed(
             [&] { atomicReplace(floor, std::string_view(bytes.data.get(), bytes.size)); });
       }},
      {"ours_read", {}, {}, [timed] { return timed([] { session->request(read); }); }},
      {"cat_read", {kCat, valueFile.string()}},
  }};
}

}  // namespace

void registerProcessWorkloads() {
  for (std::size_t size : kStoreSizes) {
    registerProcessContest("cold_get/" + std::to_string(size), kFileSeconds,
                           [size] { return coldGet(size); });
  }
  for (std::size_t size : kStoreSizes) {
    registerProcessContest("cold_run/" + std::to_string(size), kFileSeconds,
                           [size] { return coldRun(size); });
  }
  for (std::size_t count : kBurstSizes) {
    registerProcessContest("burst_write/" + std::to_string(count), kFileSeconds,
                           [count] { return burst(count, false); });
    registerProcessContest("burst_merge/" + std::to_string(count), kFileSeconds,
                           [count] { return burst(count, true); });
  }
  registerProcessContest("large_burst/" + std::to_string(kLargeBurstCount), kSyncedSeconds,
                         [] { return largeBurst(); });
  registerProcessContest("bridge_long/5", kSyncedSeconds, [] { return bridgeLongValue(); });
}

}  // namespace strivora::bench
