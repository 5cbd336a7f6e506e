#include "host/input_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace strivora::host {
namespace {

using Status = InputReader::Status;

// Input from a pipe, written by a thread in pieces of `piece` bytes, so that
// lines arrive split across reads as they do from a slow writer.
class PipedInput {
 public:
  PipedInput(std::string content, std::size_t piece) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_ = ends[0];
    // The thread owns the write end and closes it when done; without that close the reader would
    // wait for more and never report kEnd.
    writer_ = std::thread([content = std::move(content), piece, fd = ends[1]] {
      for (std::size_t at = 0; at < content.size(); at += piece) {
        const std::string_view part = std::string_view(content).substr(at, piece);
        // A write to a pipe may take only part of the bytes, so the rest is offered again.
        for (std::size_t done = 0; done < part.size();) {
          const ssize_t count = ::write(fd, part.data() + done, part.size() - done);
          if (count <= 0) break;
          done += static_cast<std::size_t>(count);
        }
      }
      ::close(fd);
    });
  }
  // The read end closes before the join: a writer blocked on a full pipe is released by it, where
  // joining first could wait forever.
  ~PipedInput() {
    ::close(read_);
    writer_.join();
  }
  int fd() const { return read_; }

 private:
  int read_ = -1;
  std::thread writer_;
};

// Input from a regular file, which tells the reader how much is left in it.
class FileInput {
 public:
  explicit FileInput(const std::string& content) : file_(std::tmpfile()) {
    EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), file_), content.size());
    std::fflush(file_);
    std::rewind(file_);
  }
  ~FileInput() { std::fclose(file_); }
  int fd() const { return ::fileno(file_); }

 private:
  std::FILE* file_;
};

struct Read {
  Status status;
  std::string line;
  bool operator==(const Read&) const = default;
};

// Every readLine() up to the end, each line checked for the padding it
// promises: readable bytes past its end (AddressSanitizer checks it).
std::vector<Read> readLines(InputReader& in, std::size_t limit) {
  std::vector<Read> reads;
  while (true) {
    std::string_view line;
    const Status status = in.readLine(line, limit);
    if (status == Status::kEnd || status == Status::kFailed) break;
    if (status == Status::kOk) {
      // Volatile keeps the compiler from removing reads whose values are never used.
      volatile char past = 0;
      for (std::size_t i = 0; i < InputReader::kLinePadding; ++i)
        past = line.data()[line.size() + i];
      (void)past;
    }
    // The text is copied because the view lasts only until the next readLine(); a refused line
    // leaves the view unset and is recorded as empty.
    reads.push_back({status, std::string(status == Status::kOk ? line : "")});
  }
  return reads;
}

TEST(InputReaderTest, LinesComeWholeHoweverTheInputArrives) {
  // At 3 MiB the line is three times the pipe size the reader asks for, so it takes several reads
  // and makes the buffer grow while holding a partial line.
  const std::string longLine(3 << 20, 'x');
  const std::string input = "a\nbb\n\r\n" + longLine + "\n\nlast";
  const std::vector<Read> expected = {{Status::kOk, "a"},  {Status::kOk, "bb"},
                                      {Status::kOk, "\r"}, {Status::kOk, longLine},
                                      {Status::kOk, ""},   {Status::kOk, "last"}};
  // The first size exceeds the whole input, which is then offered in one write; the others cut it
  // at places unrelated to its line ends.
  for (std::size_t piece : {std::size_t{1} << 30, std::size_t{70000}, std::size_t{4093}}) {
    SCOPED_TRACE(piece);
    StopSignals stop;
    PipedInput pipe(input, piece);
    InputReader in(pipe.fd(), stop);
    EXPECT_EQ(readLines(in, kMaxRequestBytes), expected);
  }
}

// From a file, lines longer than one read come whole too, whether the rest
// of the file is short beside what is held or long.
TEST(InputReaderTest, LongLinesComeWholeFromAFile) {
  const std::string five(5 << 20, 'f');
  const std::string nine(9 << 20, 'n');
  const std::string input = "a\n" + five + "\n" + nine + "\nb\n" + five;
  StopSignals stop;
  FileInput file(input);
  InputReader in(file.fd(), stop);
  EXPECT_EQ(readLines(in, kMaxRequestBytes), (std::vector<Read>{{Status::kOk, "a"},
                                                                {Status::kOk, five},
                                                                {Status::kOk, nine},
                                                                {Status::kOk, "b"},
                                                                {Status::kOk, five}}));
  const std::size_t limit = 6 << 20;
  FileInput limited(input);
  InputReader limitedIn(limited.fd(), stop);
  EXPECT_EQ(readLines(limitedIn, limit), (std::vector<Read>{{Status::kOk, "a"},
                                                            {Status::kOk, five},
                                                            {Status::kTooLarge, ""},
                                                            {Status::kOk, "b"},
                                                            {Status::kOk, five}}));
}

// A line past the limit is dropped, wherever it is, and the next one served.
TEST(InputReaderTest, LinesPastTheLimitAreRefusedAndTheNextServed) {
  // The limit is inclusive and leaves out the line end: 100000 bytes pass and 100001 are refused.
  // The last long line has no line end, so its refusal comes at the end of input, and the call
  // after that gives kEnd.
  const std::size_t limit = 100000;
  const std::string tooLong(limit + 1, 'y');
  const std::string fits(limit, 'z');
  StopSignals stop;
  PipedInput pipe("ok\n" + tooLong + "\n" + fits + "\n" + tooLong + "\nnext\n" + tooLong, 8191);
  InputReader in(pipe.fd(), stop);
  EXPECT_EQ(readLines(in, limit), (std::vector<Read>{{Status::kOk, "ok"},
                                                     {Status::kTooLarge, ""},
                                                     {Status::kOk, fits},
                                                     {Status::kTooLarge, ""},
                                                     {Status::kOk, "next"},
                                                     {Status::kTooLarge, ""}}));
}

TEST(InputReaderTest, ReadAllTakesWhatTheLinesLeft) {
  const std::string rest = "second\n" + std::string(200000, 'r');
  StopSignals stop;
  PipedInput pipe("first\n" + rest, 65536);
  InputReader in(pipe.fd(), stop);
  std::string_view line;
  ASSERT_EQ(in.readLine(line, kMaxRequestBytes), Status::kOk);
  EXPECT_EQ(line, "first");
  std::string content;
  ASSERT_EQ(in.readAll(content, kMaxImportBytes), Status::kOk);
  EXPECT_EQ(content, rest);
}

}  // namespace
}  // namespace strivora::host
