// `strivora store`: looks into, edits and checks an app's stored data from the
// command line. Every command but `check` goes through the store module's own
// operations, called on its queue as the script framework calls them, so the
// answers, the migration and the error objects are the module's own.
//
// Data goes to standard output (JSON, or one key a line for `keys`); the
// error objects' messages go to standard error, one a line. Exit status: 0,
// 1 when the store answered with an error (or `check` found problems, or the
// container is missing or in use, or the input is too large), 2 for a
// command line that does not fit. Every command claims the container for as
// long as it runs (store_host.h).
//
// Not thread-safe: built, parsed and run on the main thread.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/app_options.h"
#include "host/input_reader.h"

namespace strivora::host {

enum class StoreCommandKind {
  kKeys,
  kGet,
  kSet,
  kMerge,
  kRemove,
  kClear,
  kDump,
  kImport,
  kCheck,
  kServe
};

// What a command did to the store, for the line that tells it when a signal
// stopped the command.
enum class StoreOutcome {
  kNothingChanged,
  kChanged,  // its change was made
  kFailed,   // the store answered an error: not made, or only in part
  kTold,     // the command's own message has said what it did
};

struct StoreOptions {
  AppOptions app;
  bool verbose = false;
  std::vector<std::string> keys;  // get, remove
  std::string key;                // set, merge
  std::string value;              // set
  bool hasValue = false;          // set: VALUE was given
  bool valueFromFile = false;     // set: --file was given
  std::string file;               // set --file, import
  std::string json;               // merge
  bool yes = false;               // clear
  bool repair = false;            // check
  bool jsonReport = false;        // check
  bool keysJson = false;          // keys --json
  bool keysNul = false;           // keys -0
  std::uint16_t port = 0;         // serve (0: any free port)
};

class StoreCommand {
 public:
  // Adds `store` and its commands to `cli`, which must outlive this object.
  explicit StoreCommand(CLI::App& cli);
  StoreCommand(const StoreCommand&) = delete;
  StoreCommand& operator=(const StoreCommand&) = delete;

  // Whether the command line named `store` (also when it failed to parse).
  bool chosen() const { return store_->parsed(); }

  // Runs the chosen command after a successful parse; answers the exit status.
  int run(InputReader& in, std::ostream& out, std::ostream& err);

  // Whether `signal` interrupted the command that ran, after one line saying
  // whether its change was made, unless its own message has said so. A stop
  // is how serve ends, not an interruption.
  bool interruptedBy(int signal, std::ostream& err) const;

 private:
  CLI::App* store_;
  std::vector<std::pair<CLI::App*, StoreCommandKind>> commands_;
  CLI::Option* value_ = nullptr;  // set's VALUE
  CLI::Option* file_ = nullptr;   // set's --file
  StoreOptions options_;
  std::optional<StoreCommandKind> ran_;
  StoreOutcome outcome_ = StoreOutcome::kNothingChanged;
};

}  // namespace strivora::host
