#include "host/store_command.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <unordered_set>

#include "datastore/engine/error_object.h"
#include "datastore/engine/store.h"
#include "datastore/engine/store_names.h"
#include "datastore/tools/store_check.h"
#include "host/inspector/inspector_server.h"
#include "host/store_check_output.h"
#include "host/store_host.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"

namespace strivora::host {

namespace {

using platform::Object;
using platform::Value;

// Also the status for input that could not be used, a clear that was not confirmed and a command
// stopped before it began.
constexpr int kStoreError = 1;
// Also answered when the application package cannot be opened.
constexpr int kUsageError = 2;

// Passes the lines of a level and above on to another channel.
class LevelFilterLog final : public platform::LogChannel {
 public:
  LevelFilterLog(platform::LogChannel& target, platform::LogLevel lowest)
      : target_(target), lowest_(lowest) {}

  void log(platform::LogLevel level, std::string_view text) override {
    if (level >= lowest_) target_.log(level, text);
  }

 private:
  platform::LogChannel& target_;
  platform::LogLevel lowest_;
};

struct Streams {
  InputReader& in;
  std::ostream& out;
  std::ostream& err;
  StoreOutcome& outcome;
};

// One store instance for the command, created (migration included) and
// invalidated as the script runtime does with its modules. Its operations
// run on the store queue, as every store operation does.
class StoreSession {
 public:
  explicit StoreSession(StoreHost& host) : process_(host.process()), store_(process_) {}
  // The invalidation runs on the queue like any other operation, and sync waits for it, so store_
  // is still whole while it runs and is destroyed only afterwards.
  ~StoreSession() {
    process_.queue().sync([this] { store_.invalidate(); });
  }

  // Runs `operation` on the store's queue and waits, which is why the lambda may capture locals by
  // reference. The result crosses back through an optional, so its type needs no default
  // constructor, but it cannot be void.
  template <typename Operation>
  auto run(Operation operation) -> decltype(operation(std::declval<datastore::Store&>())) {
    std::optional<decltype(operation(store_))> result;
    process_.queue().sync([&] { result.emplace(operation(store_)); });
    return std::move(*result);
  }

  // Prints the message of each error, one a line, logging the refused keys
  // and entries as the store module does; answers the exit status.
  int report(const datastore::StoreErrors& errors, std::ostream& err) {
    datastore::logRejections(process_.environment().log, errors);
    for (const datastore::StoreError& error : errors) err << datastore::errorMessage(error) << '\n';
    return errors.empty() ? 0 : kStoreError;
  }

 private:
  // Must stay declared before store_: members are initialised in this order, and store_ is
  // constructed from process_.
  datastore::StoreProcess& process_;
  datastore::Store store_;
};

// In the order of StoreCommandKind.
constexpr std::string_view kCommandNames[] = {"keys",  "get",  "set",    "merge", "remove",
                                              "clear", "dump", "import", "check", "serve"};

std::string_view commandName(StoreCommandKind command) {
  return kCommandNames[static_cast<std::size_t>(command)];
}

// How each line the command itself writes on standard error begins.
std::ostream& startLine(std::ostream& err, StoreCommandKind command) {
  return err << "strivora store " << commandName(command) << ": ";
}

int usage(std::ostream& err, StoreCommandKind command, std::string_view what) {
  startLine(err, command) << what << "\nRun with --help for more information.\n";
  return kUsageError;
}

// The command's own line saying what it did, or did not; answers 1.
int tell(StoreCommandKind command, std::string_view what, Streams io) {
  startLine(io.err, command) << what << '\n';
  io.outcome = StoreOutcome::kTold;
  return kStoreError;
}

// Reads `keys` and prints them as one object, in the order given; a key asked
// for twice appears once, in its first place. Answers the exit status. With
// `uniqueKeys` (a dump's keys) each member is appended without looking for it
// first.
int printValues(StoreSession& store, const std::vector<std::string>& keys, bool uniqueKeys,
                Streams io) {
  // One input for each key asked, repeats included, so that the values can be matched to `keys` by
  // index below.
  const std::vector<datastore::KeyInput> inputs(keys.begin(), keys.end());
  datastore::ReadResult read = store.run([&](datastore::Store& s) { return s.read(inputs); });
  // Values and errors are handled apart: whatever values came back are printed even when there are
  // errors to report, and the errors alone decide the exit status.
  if (read.values) {
    Object object;
    object.reserve(keys.size());
    // Holds views into `keys`, which is neither changed nor destroyed while the loop runs. Asking
    // for a, b, a inserts a and b and skips the third, so the object has two members.
    std::unordered_set<std::string_view> seen;
    if (!uniqueKeys) seen.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // A key read twice has the same value both times: the first one stays.
      if (!uniqueKeys && !seen.insert(keys[i]).second) continue;
      // Moving the text out is fine because each index is visited once. A key without a value
      // becomes null instead of being left out.
      std::optional<std::string>& value = (*read.values)[i];
      object.appendUnique(keys[i], value ? Value(std::move(*value)) : Value());
    }
    io.out << platform::toJson(object) << '\n';
  }
  return store.report(read.errors, io.err);
}

// The keys, sorted, with their values for a dump; else one a line, as one
// JSON list (--json), or each ended by a NUL byte (-0), the two forms in
// which any key reads back unambiguously.
int printKeys(StoreSession& store, const StoreOptions& options, bool dump, Streams io) {
  datastore::KeyListResult listed = store.run([](datastore::Store& s) { return s.listKeys(); });
  if (listed.error) return store.report({std::move(*listed.error)}, io.err);
  std::sort(listed.keys.begin(), listed.keys.end());
  if (dump) return printValues(store, listed.keys, /*uniqueKeys=*/true, io);
  if (options.keysJson) {
    io.out << platform::toJson(platform::Array(listed.keys.begin(), listed.keys.end())) << '\n';
    return 0;
  }
  const char end = options.keysNul ? '\0' : '\n';
  for (const std::string& key : listed.keys) io.out << key << end;
  return 0;
}

// The longest answer to the question that is read.
constexpr std::size_t kMaxAnswerBytes = 1024;

bool confirmClear(const platform::Path& storeFolder, Streams io) {
  io.err << "Remove every key and value stored in " << storeFolder.string() << "? [y/N] ";
  io.err.flush();
  std::string_view line;
  const bool answered = io.in.readLine(line, kMaxAnswerBytes) == InputReader::Status::kOk;
  // A terminal echoes the answer and its line end; piped input does not.
  if (!isatty(io.in.fd())) io.err << '\n';
  if (!answered) return false;
  std::string answer(line);
  answer.erase(0, answer.find_first_not_of(" \t"));
  answer.erase(answer.find_last_not_of(" \t\r") + 1);
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return answer == "y" || answer == "yes";
}

int runCheck(StoreHost& host, const StoreOptions& options, Streams io) {
  const datastore::StoreCheckReport report = datastore::checkStore(host.process());
  if (!options.repair) {
    printCheckReport(report, options.jsonReport, io.out);
    return report.clean() ? 0 : kStoreError;
  }
  const datastore::StoreRepairReport repair = datastore::repairStore(host.process(), report);
  io.outcome = repair.failed.empty() ? StoreOutcome::kChanged : StoreOutcome::kFailed;
  const datastore::StoreCheckReport after = datastore::checkStore(host.process());
  printRepairReport(repair, after, options.jsonReport, io.out);
  return after.clean() && repair.failed.empty() ? 0 : kStoreError;
}

// The usage error of a command line that parsed but does not fit, if any.
std::optional<int> checkCommandLine(StoreCommandKind command, const StoreOptions& options,
                                    std::ostream& err) {
  if (command == StoreCommandKind::kSet && !options.valueFromFile && !options.hasValue) {
    return usage(err, command, "give the VALUE or --file");
  }
  // Keys and values go into the store's files as they are, so text that is
  // not UTF-8 would leave a manifest the store cannot read back.
  using platform::isValidUtf8;
  if (!isValidUtf8(options.key) || !std::ranges::all_of(options.keys, isValidUtf8) ||
      !isValidUtf8(options.value) || !isValidUtf8(options.json)) {
    return usage(err, command, "keys and values must be UTF-8 text");
  }
  if (command == StoreCommandKind::kMerge) {
    platform::ParsedJson parsed = platform::parseJson(options.json);
    if (!parsed.ok()) {
      return usage(err, command, "JSON is not valid JSON: " + parsed.error().debugDescription);
    }
    if (!parsed.value().isObject()) {
      return usage(
          err, command,
          "JSON must be a JSON object, not " + std::string(platform::kindName(parsed.value())));
    }
  }
  return std::nullopt;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Checks `import`'s file whole before anything is written: it must be UTF-8
// JSON, one object whose members are all text, with no empty key, no key
// twice and no value longer than a value `set --file` takes. Reads `bytes`,
// the file's content, which is freed before it answers, into `members`;
// answers why the file cannot be imported, or empty.
std::string readImportFile(std::string bytes, std::vector<platform::Member>& members) {
  std::string_view text = bytes;
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  if (!platform::isValidUtf8(text)) return "the file is not UTF-8 text";
  // Parsed where it lies, straight into values: the reader reads a little
  // past the text's end, room the buffer mostly has already.
  if (bytes.capacity() < bytes.size() + platform::kJsonPadding) {
    bytes.reserve(bytes.size() + platform::kJsonPadding);
    text = std::string_view(bytes).substr(bytes.size() - text.size());
  }
  platform::ParsedJson parsed = platform::parseJsonInPlace(text, {.refuseRepeatedNames = true});
  if (!parsed.ok() && parsed.error().repeatedName) {
    return "the file holds the key " + platform::toJson(*parsed.error().repeatedName) +
           " more than once";
  }
  if (!parsed.ok()) return "the file is not JSON: " + parsed.error().debugDescription;
  if (!parsed.value().isObject()) return "the file must hold one JSON object";
  std::string().swap(bytes);  // the values hold what is written from here on
  members = parsed.value().takeObject().takeMembers();
  for (const auto& [key, value] : members) {
    if (!value.isString()) return "the value of " + platform::toJson(key) + " is not text";
    if (key.empty()) {
      return "the file holds an empty key, which the store refuses (" +
             std::string(datastore::messages::kKeyEmpty) + ")";
    }
    if (value.asString().size() > kMaxRequestBytes) {
      return "the value of " + platform::toJson(key) + " holds more than " +
             std::to_string(kMaxRequestBytes >> 20) + " MiB, the most a value may hold";
    }
  }
  return {};
}

// Writes the members of an import file into `store` in parts of about
// kPartBytes of values, the requests of one group commit: one manifest write
// makes all of them durable, and a failed one leaves the store as it was.
// Answers the store's errors, each once. On the store queue.
datastore::StoreErrors writeImport(datastore::Store& store,
                                   const std::vector<platform::Member>& members) {
  constexpr std::size_t kPartBytes = std::size_t{8} << 20;
  // The entries are views of the members, which the store copies.
  std::vector<datastore::EntryInput> entries;
  entries.reserve(members.size());
  std::vector<datastore::ChangeRequest> parts;
  for (std::size_t first = 0; first < members.size();) {
    std::size_t bytes = 0;
    do {
      const auto& [key, value] = members[entries.size()];
      entries.push_back({.key = key, .value = value.asString()});
      bytes += key.size() + value.asString().size();
    } while (entries.size() < members.size() && bytes < kPartBytes);
    parts.push_back({.kind = datastore::ChangeRequest::Kind::kWrite,
                     .entries = std::span(entries).subspan(first, entries.size() - first)});
    first = entries.size();
  }
  datastore::StoreErrors errors;
  for (datastore::StoreErrors& answer : store.commit(parts)) {
    for (datastore::StoreError& error : answer) {
      // An error of the whole request (the setup's, the manifest write's) is
      // every part's: it is told once.
      const bool told = !error.item &&
                        std::any_of(errors.begin(), errors.end(),
                                    [&](const auto& e) { return !e.item && e.kind == error.kind; });
      if (!told) errors.push_back(std::move(error));
    }
  }
  return errors;
}

// What set and import write, read from a file or standard input before the
// store is touched, so that bad input changes nothing.
struct Input {
  std::string value;                     // set
  std::vector<platform::Member> import;  // import
};

// Why a source could not be read whole, or empty when it was.
std::string sourceProblem(InputReader::Status status, const std::string& source, std::size_t limit,
                          const std::string& reason) {
  // A source of "-" stands for standard input, and the messages name it so.
  const std::string name = source == "-" ? "standard input" : source;
  switch (status) {
    case InputReader::Status::kOk:
    // Reaching the end of the source is the normal way to have read it whole, so it is no problem.
    case InputReader::Status::kEnd:
      return {};
    case InputReader::Status::kTooLarge:
      // Shifting by 20 turns bytes into MiB: 16777216 gives 16. A limit that is not a whole number
      // of MiB would be shown rounded down.
      return name + " holds more than " + std::to_string(limit >> 20) +
             " MiB, the most this command reads";
    case InputReader::Status::kStopped:
      return "stopped before all of " + name + " was read";
    case InputReader::Status::kFailed:
      break;
  }
  return "cannot read " + name + ": " + reason;
}

std::optional<int> readInput(StoreCommandKind command, const StoreOptions& options, Streams io,
                             Input& input) {
  input.value = options.value;
  const bool fromSource = command == StoreCommandKind::kImport ||
                          (command == StoreCommandKind::kSet && options.valueFromFile);
  if (!fromSource) return std::nullopt;
  const std::size_t limit =
      command == StoreCommandKind::kImport ? kMaxImportBytes : kMaxRequestBytes;
  std::string bytes;
  std::string reason;
  const InputReader::Status read = readSource(options.file, io.in, limit, bytes, reason);
  std::string problem = sourceProblem(read, options.file, limit, reason);
  if (problem.empty() && command == StoreCommandKind::kSet) {
    input.value = std::move(bytes);
    if (!platform::isValidUtf8(input.value)) problem = "the value is not UTF-8 text";
  } else if (problem.empty()) {
    problem = readImportFile(std::move(bytes), input.import);
  }
  if (problem.empty()) return std::nullopt;
  return tell(command, problem + "; nothing was written", io);
}

// Runs one of the commands that go through the store's operations.
int runOperation(StoreCommandKind command, const StoreOptions& options, const Input& input,
                 StoreSession& store, Streams io) {
  const auto change = [&](auto operation) { return store.report(store.run(operation), io.err); };
  const datastore::EntryInput entry{
      .key = options.key, .value = command == StoreCommandKind::kSet ? input.value : options.json};
  switch (command) {
    case StoreCommandKind::kKeys:
    case StoreCommandKind::kDump:
      return printKeys(store, options, command == StoreCommandKind::kDump, io);
    case StoreCommandKind::kGet:
      return printValues(store, options.keys, /*uniqueKeys=*/false, io);
    case StoreCommandKind::kSet:
      return change([&](datastore::Store& s) { return s.write({&entry, 1}); });
    case StoreCommandKind::kMerge:
      return change([&](datastore::Store& s) { return s.merge({&entry, 1}); });
    case StoreCommandKind::kImport:
      return change([&](datastore::Store& s) { return writeImport(s, input.import); });
    case StoreCommandKind::kRemove: {
      const std::vector<datastore::KeyInput> keys(options.keys.begin(), options.keys.end());
      return change([&](datastore::Store& s) { return s.remove(keys); });
    }
    case StoreCommandKind::kClear: {
      std::optional<datastore::StoreError> error =
          store.run([](datastore::Store& s) { return s.clear(); });
      return error ? store.report({std::move(*error)}, io.err) : 0;
    }
    case StoreCommandKind::kCheck:
    case StoreCommandKind::kServe:
      break;
  }
  return kUsageError;
}

bool readsOnly(StoreCommandKind command) {
  return command == StoreCommandKind::kKeys || command == StoreCommandKind::kGet ||
         command == StoreCommandKind::kDump;
}

// What keeps a store from answering with all that its manifest holds, for
// people, or none. A manifest that does not parse is answered as if empty and
// replaced at the next change; one not UTF-8 or unreadable fails every
// operation but Clear; members neither text nor null read as no value and
// are dropped at the next change.
std::optional<std::string> describeManifestDamage(
    const std::optional<datastore::StoreError>& setupError,
    const datastore::ManifestFindings& findings, const platform::Path& manifest) {
  const std::string name = "the manifest " + manifest.string();
  if (setupError) {
    if (setupError->key != datastore::kManifestFileName) return std::nullopt;
    const char* what = setupError->kind == datastore::StoreErrorKind::kIncorrectEncoding
                           ? " is not UTF-8 text ("
                           : " cannot be read (";
    return name + what + datastore::errorMessage(*setupError) +
           "), so the store answers with that error";
  }
  if (findings.unparsable) {
    return name + " does not parse, so the store answers as if it held nothing";
  }
  const std::vector<datastore::SkippedMember>& members = findings.skipped;
  if (members.empty()) return std::nullopt;
  // The first few are named; the rest are counted.
  constexpr std::size_t kNamedMembers = 3;
  std::string text = name + " holds " + std::to_string(members.size()) +
                     (members.size() == 1 ? " member" : " members") + " neither text nor null (";
  for (std::size_t i = 0; i < members.size() && i < kNamedMembers; ++i) {
    if (i > 0) text.append(", ");
    text.append(platform::toJson(members[i].key)).append(": ").append(members[i].kind);
  }
  if (members.size() > kNamedMembers) {
    text.append(", and ").append(std::to_string(members.size() - kNamedMembers)).append(" more");
  }
  return text + "), which the store reads as no value";
}

// Runs an operation on a store whose manifest is sound. On a damaged one a
// changing command changes nothing and a reading command prints what the
// store answers; both then say in one line what is wrong and exit with 1.
// Clear, which reads no manifest, works on any store: it is the way to start
// over.
int runOnStore(StoreCommandKind command, const StoreOptions& options, const Input& input,
               StoreHost& host, Streams io) {
  StoreSession store(host);
  if (command == StoreCommandKind::kClear) {
    const int status = runOperation(command, options, input, store, io);
    io.outcome = status ? StoreOutcome::kFailed : StoreOutcome::kChanged;
    return status;
  }
  // A Read of no key sets the store up, loading its manifest, and nothing
  // else; the load notes what in the manifest the store does not hold.
  datastore::ManifestFindings findings;
  datastore::ReadResult setup = store.run([&findings](datastore::Store& s) {
    datastore::ReadResult read = s.read({});
    findings = s.manifestFindings();
    return read;
  });
  std::optional<datastore::StoreError> setupError;
  if (!setup.values && !setup.errors.empty()) setupError = std::move(setup.errors.front());
  const std::optional<std::string> damage = describeManifestDamage(
      setupError, findings, host.process().storeFolder() / datastore::kManifestFileName);
  // A store that cannot read its manifest refuses every change itself, with
  // an error of its own that the command prints.
  const bool reads = readsOnly(command);
  int status = 0;
  if (!damage || reads || setupError) {
    status = runOperation(command, options, input, store, io);
  }
  if (!reads) {
    io.outcome = damage   ? StoreOutcome::kTold
                 : status ? StoreOutcome::kFailed
                          : StoreOutcome::kChanged;
  }
  if (!damage) return status;
  startLine(io.err, command) << "damaged store: " << *damage
                             << (reads ? "" : "; nothing was changed")
                             << "; see strivora store check\n";
  return kStoreError;
}

// `store serve`: the inspector for a container no app is using (the caller
// holds its lock). Prints the page's address as the first line of standard
// output, then serves until a stop is asked for (SIGINT or SIGTERM, or output
// that is lost) and answers 0.
int serveStore(StoreHost& host, std::uint16_t port, const StopSignals& stop, Streams io) {
  OwnedInspectorStore store(host.process());
  InspectorServer server(store, {.port = port, .limits = {}});
  // The port first: a port in use leaves the store untouched.
  platform::Result<void, std::string> served = server.bind();
  if (served) {
    store.open();
    served = server.start();
  }
  if (!served) {
    startLine(io.err, StoreCommandKind::kServe) << served.error() << '\n';
    return 1;
  }
  io.out << server.address() << '\n';
  io.out.flush();
  startLine(io.err, StoreCommandKind::kServe)
      << "serving the store of " << host.process().storeFolder().string() << "; stop with Ctrl-C\n";
  while (!stop.stopRequested()) {
    pollfd wake{.fd = stop.wakeFd(), .events = POLLIN, .revents = 0};
    if (poll(&wake, 1, -1) < 0 && errno != EINTR) break;
  }
  server.stop();
  return 0;
}

int execute(StoreCommandKind command, const StoreOptions& options, Streams io) {
  if (std::optional<int> status = checkCommandLine(command, options, io.err)) {
    return *status;
  }
  std::optional<OpenedApp> app = openApp(options.app, io.err);
  if (!app) return kUsageError;
  platform::StderrLogChannel stderrLog;
  LevelFilterLog log(stderrLog,
                     options.verbose ? platform::LogLevel::kTrace : platform::LogLevel::kWarning);
  // Claimed before anything touches the container, held to the end.
  const std::unique_ptr<StoreHost> claimed =
      StoreHost::claim(*app->package, app->container, log, MissingContainer::kRefuse, io.err);
  if (!claimed) return kContainerUnavailable;
  StoreHost& host = *claimed;
  if (command == StoreCommandKind::kCheck) return runCheck(host, options, io);
  if (command == StoreCommandKind::kServe) {
    return serveStore(host, options.port, io.in.stopSignals(), io);
  }
  if (command == StoreCommandKind::kClear && !options.yes &&
      !confirmClear(host.process().storeFolder(), io)) {
    return tell(command, "nothing was removed", io);
  }
  Input input;
  if (std::optional<int> status = readInput(command, options, io, input)) {
    return *status;
  }
  if (io.in.stopRequested()) return tell(command, "stopped; nothing was done", io);
  return runOnStore(command, options, input, host, io);
}

}  // namespace

StoreCommand::StoreCommand(CLI::App& cli) {
  store_ = cli.add_subcommand("store", "Look into, edit and check the app's stored data");
  addAppOptions(*store_, options_.app);
  store_->add_flag("-v,--verbose", options_.verbose,
                   "Show every line the store logs (default: warnings and errors)");
  store_->require_subcommand(1);
  const auto add = [this](StoreCommandKind kind, std::string description) {
    CLI::App* command =
        store_->add_subcommand(std::string(commandName(kind)), std::move(description));
    command->fallthrough();  // the shared options may also follow the command's name
    commands_.emplace_back(command, kind);
    return command;
  };

  CLI::App* keys = add(StoreCommandKind::kKeys, "List the keys, one a line");
  CLI::Option* json = keys->add_flag("--json", options_.keysJson, "Print them as one JSON list");
  keys->add_flag("-0,--null", options_.keysNul,
                 "End each key with a NUL byte instead of a line end, for keys that hold line "
                 "ends (as find -print0)")
      ->excludes(json);
  add(StoreCommandKind::kGet, "Print a JSON object of the keys asked, each with its value or null")
      ->add_option("KEY", options_.keys, "The keys to read")
      ->required();
  add(StoreCommandKind::kDump, "Print every key and its value as one JSON object");

  CLI::App* set = add(StoreCommandKind::kSet, "Write one value");
  set->add_option("KEY", options_.key, "The key")->required();
  value_ = set->add_option("VALUE", options_.value, "The value");
  file_ = set->add_option("--file", options_.file,
                          "Read the value from this file, or from standard input for -");
  value_->excludes(file_);  // and so file_ excludes value_

  CLI::App* merge = add(StoreCommandKind::kMerge, "Merge a JSON object into a key's value");
  merge->add_option("KEY", options_.key, "The key")->required();
  merge->add_option("JSON", options_.json, "A JSON object")->required();

  add(StoreCommandKind::kRemove, "Remove keys and their values")
      ->add_option("KEY", options_.keys, "The keys to remove")
      ->required();
  add(StoreCommandKind::kClear, "Remove every key and value; asks first")
      ->add_flag("-y,--yes", options_.yes, "Do not ask for confirmation");
  add(StoreCommandKind::kImport,
      "Write every member of a JSON object file as a key and its value, in one batch")
      ->add_option("FILE", options_.file,
                   "A JSON object whose members are all text (- for standard input)")
      ->required();

  CLI::App* check = add(StoreCommandKind::kCheck,
                        "Report what is wrong with the store's folder without changing it; "
                        "exit status 1 when anything is");
  check->add_flag("--repair", options_.repair,
                  "Remove the garbage found (unnamed value files, temporary files and folders, "
                  "null entries without their file) and report what was removed");
  check->add_flag("--json", options_.jsonReport, "Print the report as one JSON object");

  add(StoreCommandKind::kServe,
      "Serve the store inspector, a local web page to see and edit the stored data, "
      "until SIGINT or SIGTERM; prints its address first")
      ->add_option("--port", options_.port, "The port on 127.0.0.1 (default: any free port)")
      ->transform(decimalPort());
}

int StoreCommand::run(InputReader& in, std::ostream& out, std::ostream& err) {
  for (const auto& [command, kind] : commands_) {
    if (!command->parsed()) continue;
    options_.hasValue = value_->count() > 0;
    options_.valueFromFile = file_->count() > 0;
    ran_ = kind;
    return execute(kind, options_, Streams{in, out, err, outcome_});
  }
  return kUsageError;  // CLI11 requires one command
}

bool StoreCommand::interruptedBy(int signal, std::ostream& err) const {
  if (ran_ == StoreCommandKind::kServe) return false;
  if (!ran_ || outcome_ == StoreOutcome::kTold) return true;
  startLine(err, *ran_)
      << "stopped by "
      << (signal == SIGINT    ? "SIGINT"
          : signal == SIGTERM ? "SIGTERM"
                              : "a signal")
      << (outcome_ == StoreOutcome::kChanged ? " after its change was made in full\n"
          : outcome_ == StoreOutcome::kFailed
              ? "; its change was not made, or only in part: see the errors above\n"
              : "; nothing was changed\n");
  return true;
}

}  // namespace strivora::host
