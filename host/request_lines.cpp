#include "host/request_lines.h"

#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "platform/base/json.h"

namespace strivora::host {

namespace {

std::string tooLongMessage() {
  return "the line is longer than " + std::to_string(kMaxRequestBytes >> 20) +
         " MiB, the most a request may hold; it was not read";
}

}  // namespace

ServingEnd serveRequestLines(InputReader& in, Bridge& bridge) {
  static_assert(InputReader::kLinePadding >= platform::kJsonPadding);
  std::string_view line;
  while (true) {
    switch (in.readLine(line, kMaxRequestBytes)) {
      case InputReader::Status::kOk:
        try {
          // Parsed where it lies in the reader's buffer: a request of
          // megabytes is not copied before it is read.
          bridge.handleLine(line, /*padded=*/true);
        } catch (const std::bad_alloc&) {
          // The request's own copies did not fit; the host goes on without it.
          bridge.refuseLine("the request is too large to hold in memory; it was not served");
        }
        break;
      case InputReader::Status::kTooLarge:
        bridge.refuseLine(tooLongMessage());
        break;
      case InputReader::Status::kEnd:
        return ServingEnd::kInputEnded;
      case InputReader::Status::kStopped:
        return ServingEnd::kStopped;
      case InputReader::Status::kFailed:
        std::cerr << "strivora: cannot read standard input: " << in.reason() << '\n';
        return ServingEnd::kInputFailed;
    }
  }
}

}  // namespace strivora::host
