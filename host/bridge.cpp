#include "host/bridge.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/base/json.h"
#include "platform/framework/module_dispatch.h"

namespace strivora::host {

using platform::Array;
using platform::Object;
using platform::Value;

// How much the bridge has handed to modules and not yet seen answered, in
// bytes of request lines. The bridge reads requests as fast as they come,
// and a store that syncs every change is slower than a pipe: without a bound,
// a burst of large unawaited requests would wait in the modules' queues all
// at once, parsed, and memory would grow with the length of the burst.
//
// The reading thread waits for room before it takes the next request in;
// each call holds a ticket for its line's bytes, given back when the call's
// answer callbacks are gone (the call answered and its arguments freed).
// Room is looked for before a request is read, not measured against its
// size, so a request larger than the bound still goes through.
//
// Thread-safe: tickets are given back from the modules' queues.
class BridgeBacklog : public std::enable_shared_from_this<BridgeBacklog> {
 public:
  // Held for one call; gives its bytes back when destroyed.
  struct Ticket {
    std::shared_ptr<BridgeBacklog> backlog;
    std::size_t bytes;
    ~Ticket() { backlog->giveBack(bytes); }
  };

  explicit BridgeBacklog(std::size_t limitBytes) : limit_(limitBytes) {}

  // Returns once fewer than the bound's bytes are held.
  void waitForRoom() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return held_ < limit_; });
  }
  // A ticket for a call of `bytes`; does not wait.
  std::shared_ptr<const Ticket> take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ += bytes;
    return std::shared_ptr<const Ticket>(new Ticket{shared_from_this(), bytes});
  }

 private:
  void giveBack(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      held_ -= bytes;
    }
    room_.notify_all();
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t held_ = 0;
};

namespace {

// An answer line longer than this is written out in parts as it is
// serialised, so that it never lies whole in memory.
constexpr std::size_t kStreamedSize = 1 << 20;
// The size of those parts: small enough that the part's buffer stays in the
// processor's cache and few fresh pages are touched for it, large enough
// that writing them out takes few calls.
constexpr std::size_t kStreamedPart = 256 << 10;

// About how many bytes the JSON of `value` takes, erring high: a text's
// escapes may add a quarter (JSON text stored as a value escapes its quotes).
std::size_t jsonSizeEstimate(const Value& value) {
  constexpr std::size_t kNode = 24;  // a number, a literal, quotes and commas
  // A generated list is written out in parts, never looked into.
  if (value.generated()) return kStreamedSize;
  if (value.isString()) return value.asString().size() + value.asString().size() / 4 + kNode;
  std::size_t size = kNode;
  if (value.isArray()) {
    for (const Value& element : value.asArray()) size += jsonSizeEstimate(element);
  } else if (value.isObject()) {
    for (const auto& [name, member] : value.asObject()) {
      size += name.size() + name.size() / 4 + kNode + jsonSizeEstimate(member);
    }
  }
  return size;
}

// {"id":<id>,"<name>":<JSON of value>} and its line end, built in one buffer
// made about its size at once: an answer of megabytes is then written
// without being copied as it grows.
std::string answerLine(std::string_view id, std::string_view name, const Value& value) {
  std::string line;
  line.reserve(id.size() + name.size() + jsonSizeEstimate(value) + 16);
  line.append("{\"id\":").append(id).append(",\"").append(name).append("\":");
  platform::appendJson(line, value);
  line.append("}\n");
  return line;
}

constexpr std::string_view kNullId = "null";

}  // namespace

// Writes whole answer lines, one at a time: a line is built in one buffer and
// goes out in one write, at once or, without `flushNow`, with the next
// flush() (so that lines given back to back can leave in one write). Errors
// go out at once. `id` is the request's id as its JSON text, exactly as the
// request gave it. Thread-safe; owned through a shared pointer.
class AnswerWriter {
 public:
  explicit AnswerWriter(std::ostream& out) : out_(out) {}

  void answer(std::string_view id, Array arguments, bool flushNow = true) {
    const Value value(std::move(arguments));
    if (jsonSizeEstimate(value) < kStreamedSize) {
      return writeLine(answerLine(id, "answer", value), flushNow);
    }
    // Written in parts as it is serialised, under the lock, so that no other
    // line comes between them.
    std::string part;
    part.reserve(kStreamedPart + kStreamedPart / 4);
    std::lock_guard lock(mutex_);
    part.append("{\"id\":").append(id).append(",\"answer\":");
    const platform::JsonDrain drain = [this](std::string& written) {
      out_ << written;
      written.clear();
    };
    const platform::JsonDrainAt drainAt{drain, kStreamedPart};
    platform::appendJson(part, value, &drainAt);
    part.append("}\n");
    out_ << part;
    out_.flush();
    unflushed_ = false;
  }

  void error(std::string_view id, std::string_view what) {
    writeLine(answerLine(id, "error", Value(what)), /*flushNow=*/true);
  }

  void flush() {
    std::lock_guard lock(mutex_);
    // The other answers of a run found their lines sent already.
    if (std::exchange(unflushed_, false)) out_.flush();
  }

 private:
  void writeLine(const std::string& line, bool flushNow) {
    std::lock_guard lock(mutex_);
    out_ << line;
    unflushed_ = !flushNow;
    if (flushNow) out_.flush();
  }

  std::mutex mutex_;
  std::ostream& out_;
  bool unflushed_ = false;  // lines were written since the last flush
};

Bridge::Bridge(BridgeTarget& target, std::ostream& out, std::size_t backlogBytes)
    : target_(target),
      writer_(std::make_shared<AnswerWriter>(out)),
      abandoned_(std::make_shared<std::atomic<bool>>(false)),
      backlog_(std::make_shared<BridgeBacklog>(backlogBytes)) {}

void Bridge::handleLine(std::string_view line, bool padded) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;  // blank line
  backlog_->waitForRoom();
  // The id goes back as its own text: numbers past what a double holds and
  // -0 would not survive a round trip through a value. The parser finds it
  // in the same pass. A name given twice is refused rather than letting the
  // later member silently win.
  std::optional<std::string_view> idText;
  const platform::JsonReadOptions options{
      .refuseRepeatedNames = true, .memberName = "id", .memberText = &idText};
  platform::ParsedJson parsed =
      padded ? platform::parseJsonInPlace(line, options) : platform::parseJson(line, options);
  if (!parsed.ok() && parsed.error().repeatedName) {
    const std::string& name = *parsed.error().repeatedName;
    // A repeated id is no id the answer can name.
    const std::string_view id = name == "id" ? kNullId : idText.value_or(kNullId);
    writer_->error(id, "the request names " + platform::toJson(Value(name)) +
                           " more than once; it was not run");
    return;
  }
  if (!parsed.ok()) {
    writer_->error(kNullId, "the line is not JSON: " + parsed.error().debugDescription);
    return;
  }
  if (!parsed.value().isObject()) {
    writer_->error(kNullId, "a request must be a JSON object");
    return;
  }
  // The request is taken apart: its arguments go on to the module uncopied.
  Object request = parsed.value().takeObject();
  const std::string id(idText.value_or(kNullId));
  // What a request does: exactly one of these, never a guess between them.
  constexpr std::string_view kKinds[] = {"module", "openURL", "reload", "device"};
  if (std::count_if(std::begin(kKinds), std::end(kKinds),
                    [&request](std::string_view kind) { return request.find(kind); }) > 1) {
    return writer_->error(id,
                          "a request names only one of \"module\", \"openURL\", \"reload\" "
                          "and \"device\"; it was not run");
  }
  if (request.find("module")) return callModule(id, request, line.size());
  if (request.find("openURL")) return openURL(id, request);
  if (const Value* reloadFlag = request.find("reload"); reloadFlag && *reloadFlag == Value(true)) {
    return reload(id);
  }
  if (request.find("device")) return changeDevice(id, request);
  writer_->error(id, "a request names a \"module\", an \"openURL\", a \"reload\" or a \"device\"");
}

void Bridge::refuseLine(std::string_view what) { writer_->error(kNullId, what); }

void Bridge::callModule(const std::string& id, Object& request, std::size_t lineBytes) {
  const Value* moduleName = request.find("module");
  const Value* methodName = request.find("method");
  Value* arguments = request.find("args");
  if (!moduleName->isString()) return writer_->error(id, "\"module\" must be text");
  platform::NativeModule* module = target_.module(moduleName->asString());
  if (!module) return writer_->error(id, "unknown module \"" + moduleName->asString() + "\"");
  if (!methodName || !methodName->isString()) return writer_->error(id, "\"method\" must be text");
  // The call's bytes count as held until both of its callbacks are gone.
  const auto ticket = backlog_->take(lineBytes);
  // A module answer goes out when the run it was given in ends: the answers
  // of a group of changes committed together leave in one write.
  const bool queued = platform::dispatchCall(
      *module, methodName->asString(), arguments ? std::move(*arguments) : Value(),
      [writer = writer_, id, ticket](Array answer) {
        writer->answer(id, std::move(answer), /*flushNow=*/false);
      },
      [writer = writer_, id, ticket](std::string why) { writer->error(id, why); }, abandoned_,
      [writer = writer_] { writer->flush(); });
  if (queued && std::find(called_.begin(), called_.end(), module) == called_.end()) {
    called_.push_back(module);
  }
}

void Bridge::openURL(const std::string& id, const Object& request) {
  const Value* url = request.find("openURL");
  const Value* options = request.find("options");
  if (!url->isString()) return writer_->error(id, "\"openURL\" must be text");
  if (options && !options->isObject() && !options->isNull()) {
    return writer_->error(id, "\"options\" must be an object");
  }
  const Object noOptions;
  const bool handled = target_.openURL(
      url->asString(), options && options->isObject() ? options->asObject() : noOptions);
  writer_->answer(id, Array{handled});
}

void Bridge::reload(const std::string& id) {
  drain();
  target_.reload();
  writer_->answer(id, Array{});
}

// A change of the device's conditions holds before its answer, and only after
// every earlier request has been answered, as a reload.
void Bridge::changeDevice(const std::string& id, const Object& request) {
  const Value* name = request.find("device");
  const std::optional<DeviceChange> change =
      name->isString() ? deviceChangeNamed(name->asString()) : std::nullopt;
  if (!change) {
    return writer_->error(id, "\"device\" must be " + std::string(kDeviceChangeNames));
  }
  drain();
  target_.changeDevice(*change);
  writer_->answer(id, Array{});
}

void Bridge::abandonPending() { abandoned_->store(true); }

void Bridge::drain() {
  for (platform::NativeModule* module : called_) module->methodQueue().sync([] {});
  called_.clear();
}

}  // namespace strivora::host
