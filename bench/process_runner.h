// Running commands as new processes, for the whole-process rows: what a
// user meets when a script starts `strivora`, the `sqlite3` shell or `cat`.
// A run's standard output goes through a pipe that is read to its end (as a
// caller reading the answer does) and dropped; standard error goes to
// /dev/null. Aborts on any failure to start or wait for a process.
//
// Not thread-safe: one benchmark thread runs processes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace strivora::bench {

struct ProcessRun {
  double seconds = 0;  // from the start of the spawn to the exit
  std::size_t outputBytes = 0;
};

// Runs `argv` (argv[0] a path) to its end, its standard input read from
// `input` (empty: /dev/null). Aborts unless it exits with status 0.
ProcessRun runProcess(const std::vector<std::string>& argv,
                      const std::filesystem::path& input = {});

// The standard output of the same run, for checking what it answers.
std::string outputOfProcess(const std::vector<std::string>& argv,
                            const std::filesystem::path& input = {});

// The peak resident size of the same run. A process started straight from
// this large one would report this one's size as its own peak (the kernel
// takes the peak of the memory it had before exec too), so it is started
// from GNU time, whose own size is a megabyte or two, and not timed.
std::size_t peakOfProcess(const std::vector<std::string>& argv,
                          const std::filesystem::path& input = {});

// A process that stays up between requests: lines go to its standard input
// and answer lines come back from its standard output.
class Session {
 public:
  explicit Session(const std::vector<std::string>& argv);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes `line` and a line feed, then reads until the next line feed;
  // answers the line read, without its line feed.
  std::string request(std::string_view line);

  // The peak resident size of the session so far (the kernel's high-water
  // mark of its memory since it started).
  std::size_t peakBytes() const;

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;  // read past the last line answered
};

// The `strivora` executable the rows run: $STRIVORA_EXECUTABLE, or the one
// the bench build made beside this program.
std::filesystem::path strivoraExecutable();

}  // namespace strivora::bench
