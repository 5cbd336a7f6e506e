// `strivora store` end to end: each command's output and exit status on a
// temporary container, the files it leaves, the check on broken folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/base/json.h"
#include "tests/run_process.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::runStrivora;

// The result holds `times` × `unit.size()` bytes, so the count is not in characters: 700 repeats
// of a four-byte emoji make 2800 bytes. Zero or fewer repeats give an empty text.
std::string repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text.append(unit);
  return text;
}

// Text that does not parse is recorded as a test failure together with the text itself, so callers
// need no check of their own.
platform::Value parse(const std::string& json) {
  platform::ParsedJson parsed = platform::parseJson(json);
  EXPECT_TRUE(parsed.ok()) << json;
  return parsed.value();
}

// Whether `text` has `line` as one of its lines.
bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  // getline drops the line end, so `line` is given without one and must match from start to end. A
  // last line with no line end counts too.
  for (std::string each; std::getline(lines, each);) {
    if (each == line) return true;
  }
  return false;
}

// Each test gets a new temporary folder and runs the built executable on a container in it, so no
// test sees what another stored. The store folder is not made here: whether it exists tells a test
// whether a command has written anything.
class StoreCommandTest : public ::testing::Test {
 protected:
  StoreCommandTest() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/strivora-store-e2e-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directory(container());  // store commands work on existing containers
  }
  // Being in the destructor, the removal also runs when an ASSERT left the test early.
  ~StoreCommandTest() override { fs::remove_all(root_); }

  static fs::path app() { return fs::path(STRIVORA_SOURCE_DIR) / "examples" / "Strivora.app"; }
  fs::path container() const { return root_ / "container"; }
  fs::path documents() const { return container() / "Documents"; }
  fs::path bundleFolder() const {
    return container() / "Library" / "Application Support" / "com.strivora.app";
  }
  // The first command that writes creates this folder, and `clear` removes it again. Several tests
  // take its absence as proof that a refused command wrote nothing.
  fs::path storeFolder() const { return bundleFolder() / "StrivoraStore_V1"; }
  fs::path manifestFile() const { return storeFolder() / "manifest.json"; }

  // Puts the shared options between `store` and the command: {"get", "a"} runs as `store --app
  // <app> --container <container> get a`. Nothing is checked here, which suits commands that are
  // meant to fail.
  ProcessResult store(std::vector<std::string> arguments, const std::string& input = "") const {
    std::vector<std::string> all{"store", "--app", app().string(), "--container",
                                 container().string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runStrivora(all, input);
  }
  // Runs a command that must succeed; answers its standard output.
  std::string ok(std::vector<std::string> arguments, const std::string& input = "") const {
    // `arguments` must not be empty, since its first entry names the command in the failure
    // message. The check is an EXPECT because an ASSERT cannot return from a function that has a
    // result.
    const ProcessResult result = store(arguments, input);
    EXPECT_EQ(result.status, 0) << arguments.front() << ": " << result.err;
    return result.out;
  }

  // The names in the store folder that look like value files.
  std::vector<std::string> valueFiles() const {
    std::vector<std::string> names;
    // The store folder must exist by now, or the iterator throws. The order of the names is
    // unspecified, so an index into the result is only meaningful while there is one value file.
    for (const auto& entry : fs::directory_iterator(storeFolder())) {
      const std::string name = entry.path().filename().string();
      // A value file is told by its name alone: 32 lowercase hexadecimal digits. That leaves out
      // manifest.json, temporary files and stray files.
      if (name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string::npos) {
        names.push_back(name);
      }
    }
    return names;
  }

  // A file that cannot be opened reads as empty text, so comparing with the expected bytes also
  // catches a missing file.
  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the next command starts. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path root_;
};

TEST_F(StoreCommandTest, WritesReadsAndListsThroughTheOperations) {
  // No store folder exists yet: listing an absent store prints nothing and still succeeds.
  EXPECT_EQ(ok({"keys"}), "");
  EXPECT_EQ(ok({"set", "b", R"({"x":1})"}), "");
  EXPECT_EQ(ok({"set", "a", "1"}), "");
  EXPECT_EQ(ok({"merge", "b", R"({"y":[2]})"}), "");
  EXPECT_EQ(ok({"keys"}), "a\nb\n");
  // The answer follows the order asked, not the sorted order of `keys`, and an absent key shows as
  // null. Values are texts, so the JSON held in "b" appears with its quotes escaped.
  EXPECT_EQ(ok({"get", "b", "a", "nope"}), R"({"b":"{\"x\":1,\"y\":[2]}","a":"1","nope":null})"
                                           "\n");
  EXPECT_EQ(parse(readFile(manifestFile())), parse(R"({"a":"1","b":"{\"x\":1,\"y\":[2]}"})"));
  // Removing a key that is not there is no error: "nope" does not keep "a" from going.
  EXPECT_EQ(ok({"remove", "a", "nope"}), "");
  EXPECT_EQ(ok({"dump"}), R"({"b":"{\"x\":1,\"y\":[2]}"})"
                          "\n");
}

TEST_F(StoreCommandTest, SharedOptionsMayFollowTheCommandAndDefaultToTheDataHome) {
  // This folder does not exist yet, so the test can see whether a refused command made any part of
  // the default path.
  const fs::path dataHome = root_ / "data";
  const std::vector<std::string> environment{"XDG_DATA_HOME=" + dataHome.string()};
  const fs::path defaultContainer = dataHome / "strivora" / "com.strivora.app";
  const ProcessResult missing =
      runStrivora({"store", "set", "k", "v", "--app", app().string()}, "", environment);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no container at " + defaultContainer.string()), std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(dataHome)) << "a store command created a container";

  // The app's first start makes its container, as on the device.
  ASSERT_EQ(runStrivora({"run", "--app", app().string()}, "", environment).status, 0);
  EXPECT_TRUE(fs::is_directory(defaultContainer));
  const ProcessResult set =
      runStrivora({"store", "set", "k", "v", "--app", app().string()}, "", environment);
  ASSERT_EQ(set.status, 0) << set.err;
  // The bytes are compared as they stand, which also fixes the manifest's compact form without
  // spaces or a line end.
  EXPECT_EQ(readFile(defaultContainer / "Library" / "Application Support" / "com.strivora.app" /
                     "StrivoraStore_V1" / "manifest.json"),
            R"({"k":"v"})");
  // With the container named, `keys` needs neither `--app` nor the changed data home, and it finds
  // what `set` stored through the default path.
  const ProcessResult keys =
      runStrivora({"store", "keys", "--container", defaultContainer.string()});
  EXPECT_EQ(keys.out, "k\n") << keys.err;
}

TEST_F(StoreCommandTest, LongValueFromStandardInputGoesToItsOwnFile) {
  // Quotes, a slash, a backslash, line ends and a three-byte character: if the value were written
  // as JSON rather than as plain bytes, the comparison with its file below would fail.
  const std::string value = repeat("line \xE2\x9C\x93 \"quoted\" / \\\n", 100);  // 2400 units
  EXPECT_EQ(ok({"set", "long", "--file", "-"}, value), "");
  // A null in the manifest means that the value lies in a file of its own.
  EXPECT_EQ(readFile(manifestFile()), R"({"long":null})");
  const std::vector<std::string> files = valueFiles();
  // An ASSERT, because the next line takes the first name and must not run on an empty list.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(readFile(storeFolder() / files[0]), value);
  const platform::Value read = parse(ok({"get", "long"}));
  EXPECT_EQ(read, platform::Value(platform::Object{{"long", value}}));

  writeFile(root_ / "value.txt", "short from a file");
  // Replacing a long value by a short one has to do two things: put the text into the manifest and
  // delete the value file, which no entry names any more.
  EXPECT_EQ(ok({"set", "long", "--file", (root_ / "value.txt").string()}), "");
  EXPECT_EQ(readFile(manifestFile()), R"({"long":"short from a file"})");
  EXPECT_TRUE(valueFiles().empty()) << "the long value's file outlived it";
}

TEST_F(StoreCommandTest, ImportThenDumpGivesBackTheSameObject) {
  // One member for each way a text could be changed on its round trip: a short value, 700 emoji
  // (2800 bytes) that need a file of their own, JSON inside a text, and characters that need
  // escapes. The empty key makes the first import fail as a whole.
  const platform::Object data{{"short", "1"},
                              {"long", repeat("\xF0\x9F\x98\x80", 700)},
                              {"json", R"({"a":[1,{"b":null}]})"},
                              {"escapes", "tab\there\nnew line / slash \\ \x01"},
                              {"", "the empty key is refused"}};
  writeFile(root_ / "data.json", platform::toJson(data));
  const ProcessResult imported = store({"import", (root_ / "data.json").string()});
  EXPECT_EQ(imported.status, 1) << "the store refuses the empty key";
  EXPECT_NE(imported.err.find("empty key"), std::string::npos) << imported.err;
  EXPECT_NE(imported.err.find("nothing was written"), std::string::npos) << imported.err;
  // The four other members were acceptable, so a store folder here would mean that the import
  // wrote before it had checked every key.
  EXPECT_FALSE(fs::exists(storeFolder())) << "the import wrote the other keys";

  // The same members without the empty key. They go in through standard input this time, so both
  // sources of `import` are covered.
  platform::Object expected;
  for (const auto& [key, value] : data) {
    if (!key.empty()) expected.set(key, value);
  }
  EXPECT_EQ(ok({"import", "-"}, platform::toJson(expected)), "");
  EXPECT_EQ(parse(ok({"dump"})), platform::Value(expected));
}

TEST_F(StoreCommandTest, ImportOfAnythingButTextMembersWritesNothing) {
  // In the first six files a good member "a" comes before the bad one, which catches an import
  // that writes members as it reads them. The last three fail as a whole: a list at the top, a
  // missing brace, and bytes that are not UTF-8.
  const char* files[] = {
      R"({"a":"1","b":2})",
      R"({"a":"1","b":null})",
      R"({"a":"1","b":{"c":"d"}})",
      R"({"a":"1","":"2","b":"3"})",
      R"({"a":"1","b":["x"]})",
      R"({"a":"1","b":true})",
      R"(["a","1"])",
      R"({"a":"1")",
      "{\"a\":\"caf\xE9\"}",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const ProcessResult result = store({"import", "-"}, file);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(storeFolder())) << "the store was touched";
  }
}

// The reader keeps one member of a name; the file is refused instead, the
// key named, however its names are escaped.
TEST_F(StoreCommandTest, ImportRefusesARepeatedKeyAndNamesIt) {
  // `key` is the name as the message prints it: in quotes and escaped as JSON.
  struct Case {
    const char* file;
    const char* key;
  };
  const Case cases[] = {
      {R"({"dup":"first","dup":"second"})", R"("dup")"},
      {R"({"a":"1","b\u0061":"x","ba":"y"})", R"("ba")"},
      {R"({"q\"":"{\"x\":1}","q\"":"2"})", R"("q\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProcessResult result = store({"import", "-"}, c.file);
    EXPECT_EQ(result.status, 1);
    // The whole of standard error is compared, so one line and nothing else may be printed.
    EXPECT_EQ(result.err, std::string("strivora store import: the file holds the key ") + c.key +
                              " more than once; nothing was written\n");
    EXPECT_FALSE(fs::exists(storeFolder())) << "the store was touched";
  }
  // Names that only look alike, and repeated names inside a value's text.
  EXPECT_EQ(ok({"import", "-"}, R"({"a":"{\"x\":1,\"x\":2}","a\\":"1","A":"2"})"), "");
  // The JSON name `a\\` is the key `a\`, so three different keys are stored. The listing goes by
  // character code: "A" comes before "a", and "a" before the longer key that starts with it.
  EXPECT_EQ(ok({"keys"}), "A\na\na\\\n");
}

// As `set --file`: a value of more than 64 MiB is refused, the key named.
TEST_F(StoreCommandTest, ImportRefusesAValueOver64MiB) {
  // 64 << 20 is 67108864 bytes. "edge" holds exactly that many and is accepted; "over" gets one
  // more `y`, 67108865, and is refused. The limit itself is therefore still allowed.
  const std::string big(std::size_t{64} << 20, 'x');
  writeFile(root_ / "edge.json", R"({"a":"1","edge":")" + big + R"("})");
  writeFile(root_ / "over.json", R"({"a":"1","over":")" + big + R"(y"})");
  const ProcessResult over = store({"import", (root_ / "over.json").string()});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err,
            "strivora store import: the value of \"over\" holds more than 64 MiB, the most a "
            "value may hold; nothing was written\n");
  EXPECT_FALSE(fs::exists(storeFolder())) << "the store was touched";
  EXPECT_EQ(ok({"import", (root_ / "edge.json").string()}), "");
  EXPECT_EQ(ok({"keys"}), "a\nedge\n");
}

TEST_F(StoreCommandTest, ClearAsksFirst) {
  struct Case {
    std::vector<std::string> arguments;
    std::string answer;
    bool cleared;
  };
  // The whole answer counts, not its first letter: "yess" is a no. Upper case and spaces around
  // the word are ignored, as " YES " shows, and an input that ends without an answer is a no. With
  // `--yes` or `-y` the empty input does not matter.
  const Case cases[] = {
      {{"clear"}, "n\n", false},   {{"clear"}, "", false},       {{"clear"}, "yess\n", false},
      {{"clear"}, "y\n", true},    {{"clear"}, " YES \n", true}, {{"clear", "--yes"}, "", true},
      {{"clear", "-y"}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back() + " answered " + c.answer);
    // Set again for each case, because the case before may have emptied the store.
    ASSERT_EQ(ok({"set", "k", "v"}), "");
    const ProcessResult result = store(c.arguments, c.answer);
    EXPECT_EQ(result.status, c.cleared ? 0 : 1) << result.err;
    EXPECT_EQ(ok({"keys"}), c.cleared ? "" : "k\n");
  }
}

TEST_F(StoreCommandTest, StoreErrorsArePrintedAsMessagesWithStatusOne) {
  // The byte E9 opens a three-byte UTF-8 sequence, but a quote follows it, so the manifest is not
  // valid UTF-8.
  writeFile(manifestFile(), "{\"a\":\"caf\xE9\"}");
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"get", "a"}, {"keys"}, {"dump"}, {"set", "b", "1"}}) {
    SCOPED_TRACE(command.front());
    const ProcessResult result = store(command);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // Only one line has to match, because the command may print others around the store's own
    // message.
    EXPECT_TRUE(hasLine(result.err, "Incorrect encoding of storage file: 5")) << result.err;
  }
  // `set` was among the commands: a store that took the unreadable manifest for an empty one would
  // have replaced it and lost its entries.
  EXPECT_EQ(readFile(manifestFile()), "{\"a\":\"caf\xE9\"}") << "the store wrote over the file";

  // Without the broken manifest the next commands meet a store with no entries, so the errors
  // below come from their own arguments.
  fs::remove(manifestFile());
  const ProcessResult emptyKey = store({"set", "", "x"});
  EXPECT_EQ(emptyKey.status, 1);
  EXPECT_TRUE(hasLine(emptyKey.err, "Invalid key - must be at least one character.  Key: "))
      << emptyKey.err;

  // The stored value is valid JSON but a list, while the incoming one is an object. Only the store
  // can find this out, hence status 1; an argument that is no object is refused earlier, with
  // status 2.
  ASSERT_EQ(ok({"set", "k", "[1]"}), "");
  const ProcessResult merge = store({"merge", "k", R"({"a":1})"});
  EXPECT_EQ(merge.status, 1);
  EXPECT_NE(merge.err.find("Failed to merge value - the stored and incoming values must be JSON "
                           "objects, got: "),
            std::string::npos)
      << merge.err;
}

// Every file under the store folder with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // The full path is the key, so an added, removed, renamed or rewritten file each makes two
  // results differ. The folder must exist, or the iterator throws.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().string()] = bytes.str();
  }
  return files;
}

// On a manifest the store cannot take whole, a changing command changes
// nothing and a reading command prints what the store answers; both exit 1
// with one line that names the damage and the check. Clear still empties it.
TEST_F(StoreCommandTest, ADamagedManifestIsNamedAndLeftAsItIs) {
  struct Case {
    const char* name;
    std::string manifest;
    std::string damage;           // what the message says of the manifest
    std::string keys, get, dump;  // what the store answers
  };
  // An empty `keys`, `get` or `dump` means that nothing is printed. The store takes the truncated
  // manifest as having no entries, passes over just the number entry in the second, and gives no
  // answer at all for the third.
  const Case cases[] = {
      {"truncated", R"({"a":"1","long":null)", "does not parse", "", R"({"a":null,"b":null})",
       "{}"},
      {"an entry of another kind", R"({"a":5,"b":"x"})",
       R"(holds 1 member neither text nor null ("a": a number))", "b\n", R"({"a":null,"b":"x"})",
       R"({"b":"x"})"},
      {"not UTF-8", "{\"a\":\"caf\xE9\"}", "is not UTF-8 text", "", "", ""},
  };
  const std::string longValue = repeat("v", 1500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(container());
    fs::create_directory(container());
    // The long value puts a value file beside the manifest. The damaged manifests do not give a
    // usable entry for it, so a repair that trusted them would delete it as unnamed.
    ASSERT_EQ(ok({"set", "long", "--file", "-"}, longValue), "");
    writeFile(manifestFile(), c.manifest);
    // Taken after the damage was done: this is the state that every command up to `clear` has to
    // leave.
    const auto before = filesUnder(storeFolder());
    const std::string message =
        "damaged store: the manifest " + manifestFile().string() + " " + c.damage;
    // Looks for the start and the end of the message separately, so detail may stand between them.
    // For a failed `set` the end is "; nothing was changed; see strivora store check"; for `keys`
    // the middle part is left out, as reading changes nothing anyway.
    const auto expectMessage = [&](const ProcessResult& result, const std::string& command,
                                   bool changes) {
      EXPECT_EQ(result.status, 1);
      const std::string line = "strivora store " + command + ": " + message;
      EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
      EXPECT_NE(result.err.find((changes ? "; nothing was changed" : "") +
                                std::string("; see strivora store check\n")),
                std::string::npos)
          << result.err;
    };
    const ProcessResult keys = store({"keys"});
    EXPECT_EQ(keys.out, c.keys);
    expectMessage(keys, "keys", false);
    const ProcessResult get = store({"get", "a", "b"});
    // A printed answer ends with a line end, but a refused one prints nothing, so the line end is
    // added only where there is an answer.
    EXPECT_EQ(get.out, c.get.empty() ? "" : c.get + "\n");
    expectMessage(get, "get", false);
    const ProcessResult dump = store({"dump"});
    EXPECT_EQ(dump.out, c.dump.empty() ? "" : c.dump + "\n");
    expectMessage(dump, "dump", false);
    // This file lies beside the container, not in the store folder, so it does not disturb the
    // comparison with `before`.
    writeFile(root_ / "import.json", R"({"c":"3"})");
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"set", "b", "2"},
                                               {"merge", "b", R"({"x":1})"},
                                               {"remove", "a", "long"},
                                               {"import", (root_ / "import.json").string()}}) {
      SCOPED_TRACE(command.front());
      expectMessage(store(command), command.front(), true);
      EXPECT_TRUE(filesUnder(storeFolder()) == before) << "the store folder changed";
    }
    // Repair leaves a damaged manifest and the files beside it alone, so the problem remains and
    // the status stays 1.
    const ProcessResult repair = store({"check", "--repair"});
    EXPECT_EQ(repair.status, 1) << repair.out;
    EXPECT_TRUE(filesUnder(storeFolder()) == before) << repair.out;
    // `clear` is the way out of a damaged store: it does not need the entries, and it removes the
    // folder with the value file in it.
    ASSERT_EQ(ok({"clear", "--yes"}), "");
    EXPECT_FALSE(fs::exists(storeFolder()));
  }
}

TEST_F(StoreCommandTest, CommandLinesThatDoNotFitExitWithTwoAndTouchNothing) {
  // Each of these is refused from the command line alone: no command or an unknown one, missing
  // arguments, a value given twice over, text that is not UTF-8, a merge argument that is no JSON
  // object, an unknown option, an app that does not exist. Status 2 keeps them apart from the
  // store's own failures, which give 1.
  const std::vector<std::vector<std::string>> commandLines = {
      {},
      {"bogus"},
      {"get"},
      {"set"},
      {"set", "k"},
      {"set", "k", "v", "--file", "f"},
      {"set", "k", "\xFF"},
      {"set", "\xFF", "v"},
      {"merge", "k", "[1]"},
      {"merge", "k", "{"},
      {"remove"},
      {"import"},
      {"check", "--bogus"},
      {"--app", (root_ / "missing.app").string(), "keys"},
  };
  for (const std::vector<std::string>& arguments : commandLines) {
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front() + " ...");
    const ProcessResult result = store(arguments);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(result.err.empty());
    // Stricter than looking for the store folder: not even the Library folder above it may have
    // been made.
    EXPECT_TRUE(fs::is_empty(container()));
  }
}

TEST_F(StoreCommandTest, EveryCommandHasHelp) {
  // The empty name stands for `store --help` itself.
  for (const char* command :
       {"", "keys", "get", "set", "merge", "remove", "clear", "dump", "import", "check"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments{"store"};
    // Without this test the empty name would be passed on as an empty argument.
    if (*command) arguments.emplace_back(command);
    arguments.emplace_back("--help");
    // Run without `--app` and `--container`: help has to work before either is known.
    const ProcessResult result = runStrivora(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Usage:"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(std::string("store ") + command), std::string::npos) << result.out;
  }
}

TEST_F(StoreCommandTest, WhatStoreWritesRunServesToTheBundle) {
  ASSERT_EQ(ok({"set", "shared", "from the command line"}), "");
  // The request is the whole of standard input, so the session answers it and then ends by itself.
  // The key comes back paired with the value that the command line stored before.
  const ProcessResult run =
      runStrivora({"run", "--app", app().string(), "--container", container().string()},
                  R"({"id":1,"module":"KeyValueStore","method":"read","args":[["shared"]]})"
                  "\n");
  EXPECT_EQ(run.out, R"({"id":1,"answer":[null,[["shared","from the command line"]]]})"
                     "\n")
      << run.err;
}

TEST_F(StoreCommandTest, KeysWithLineEndsReadBackUnambiguously) {
  ASSERT_EQ(ok({"set", "two\nlines", "1"}), "");
  ASSERT_EQ(ok({"set", "plain", "2"}), "");
  EXPECT_EQ(ok({"keys"}), "plain\ntwo\nlines\n") << "one a line cannot tell them apart";
  EXPECT_EQ(ok({"keys", "--json"}), "[\"plain\",\"two\\nlines\"]\n");
  // The length is needed because the text holds NUL characters; without it the string would stop
  // after "plain". 16 is 5 + 1 for "plain" and its NUL, then 9 + 1 for "two\nlines" and its own.
  EXPECT_EQ(ok({"keys", "-0"}), std::string("plain\0two\nlines\0", 16));
  EXPECT_EQ(store({"keys", "--json", "-0"}).status, 2);
}

TEST_F(StoreCommandTest, GetOfAKeyAskedTwiceShowsItOnce) {
  ASSERT_EQ(ok({"set", "a", "1"}), "");
  // A key keeps the place where it was first asked: a, b, a answers a, then b.
  EXPECT_EQ(ok({"get", "a", "b", "a"}), R"({"a":"1","b":null})"
                                        "\n");
}

TEST_F(StoreCommandTest, MergeTakesEveryJsonObjectAndSaysWhatIsWrongWithOthers) {
  // These numbers fit neither a 64-bit integer nor, for 1e400, a double. They must come back digit
  // for digit, so a merge may not pass them through a numeric type. The key is absent at first, so
  // this merge stores the object as it is.
  ASSERT_EQ(ok({"merge", "k", R"({"n":12345678901234567890123,"e":1e400})"}), "");
  ASSERT_EQ(ok({"merge", "k", R"({"m":-18446744073709551617})"}), "");
  EXPECT_EQ(ok({"get", "k"}),
            R"({"k":"{\"n\":12345678901234567890123,\"e\":1e400,\"m\":-18446744073709551617}"})"
            "\n");
  struct Case {
    const char* json;
    const char* message;
  };
  // A valid value of the wrong kind is named by its kind, even a number too big for an integer.
  // Text that does not parse gets the other message; `01` belongs there because JSON allows no
  // leading zero.
  const Case cases[] = {
      {"[1]", "JSON must be a JSON object, not a list"},
      {"7", "JSON must be a JSON object, not a number"},
      {"12345678901234567890123", "JSON must be a JSON object, not a number"},
      {"{", "JSON is not valid JSON: "},
      {R"({"a":01})", "JSON is not valid JSON: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const ProcessResult result = store({"merge", "k", c.json});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(std::string("strivora store merge: ") + c.message), std::string::npos)
        << result.err;
  }
}

class StoreCheckCommandTest : public StoreCommandTest {
 protected:
  // The problem kinds of a `check --json` report, sorted.
  std::vector<std::string> problemKinds(const std::string& report) {
    std::vector<std::string> kinds;
    const platform::Value parsed = parse(report);
    // A report without a list of problems gives no kinds, which then fails the caller's comparison
    // with the one kind it expects.
    if (!parsed.isObject() || !parsed.asObject().find("problems")) return kinds;
    for (const platform::Value& problem : parsed.asObject().find("problems")->asArray()) {
      kinds.push_back(problem.asObject().find("kind")->asString());
    }
    // Sorted so that a comparison does not depend on the order in which the check walks the
    // folder.
    std::sort(kinds.begin(), kinds.end());
    return kinds;
  }

  // A store with one short and one long value, written by the store itself.
  void writeGoodData() {
    ASSERT_EQ(ok({"set", "short", "1"}), "");
    // 1500 characters are enough for a file of its own, so the store then holds both forms: an
    // inline entry and a null entry with its value file.
    ASSERT_EQ(ok({"set", "long", "--file", "-"}, repeat("v", 1500)), "");
  }
  // Holds only while the store has a single long value. With none, at() throws.
  std::string longValueFile() const { return valueFiles().at(0); }
};

TEST_F(StoreCheckCommandTest, ReportsEachWayTheFolderCanBeBroken) {
  // `breakIt` runs after the container has been rebuilt, so it looks up the value file's name at
  // that moment and not when the table is made.
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    const char* kind;
  };
  // Each break is meant to cause one problem only. The oversized entry of 1025 characters keeps
  // "long":null beside it, or the value file would be reported as unnamed as well.
  const Case cases[] = {
      {"null entry without its file", [&] { fs::remove(storeFolder() / longValueFile()); },
       "missingValueFile"},
      {"value file no entry names",
       [&] { writeFile(storeFolder() / "0123456789abcdef0123456789abcdef", "x"); },
       "unnamedValueFile"},
      {"temporary file", [&] { writeFile(storeFolder() / ".manifest.json.tmp-99-1f", "{"); },
       "temporaryFile"},
      {"stray file", [&] { writeFile(storeFolder() / "notes.txt", "hi"); }, "strayItem"},
      {"inline value over the threshold",
       [&] { writeFile(manifestFile(), R"({"big":")" + repeat("x", 1025) + R"(","long":null})"); },
       "oversizedInlineValue"},
      {"manifest that cannot be read",
       [&] {
         fs::remove(manifestFile());
         // A folder in the manifest's place cannot be read as a file by any user, while taking
         // away read permission would not stop root.
         fs::create_directory(manifestFile());
       },
       "unreadableFile"},
      {"value file not in UTF-8", [&] { writeFile(storeFolder() / longValueFile(), "caf\xE9"); },
       "notUTF8"},
      {"manifest that does not parse", [&] { writeFile(manifestFile(), "{\"short\":"); },
       "unparsableManifest"},
      {"legacy folder",
       [&] { writeFile(documents() / "StrivoraLocalStore" / "manifest.json", "{}"); },
       "leftoverFolder"},
      {"unfinished migration copy",
       [&] { fs::create_directories(bundleFolder() / ".StrivoraStore_V1.incoming"); },
       "leftoverFolder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(container());
    fs::create_directory(container());
    writeGoodData();
    // Shows that the store is in order before the break, so the problem found afterwards comes
    // from `breakIt`.
    EXPECT_EQ(ok({"check"}), "Store folder: " + storeFolder().string() + "\nNo problems found.\n");
    c.breakIt();
    const ProcessResult json = store({"check", "--json"});
    EXPECT_EQ(json.status, 1);
    // The list must hold exactly this one kind: a manifest that cannot be read must not also have
    // its value file reported as unnamed.
    EXPECT_EQ(problemKinds(json.out), std::vector<std::string>{c.kind}) << json.out;
    const ProcessResult text = store({"check"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("1 problem(s) found"), std::string::npos) << text.out;
    // Two more checks have run since the first report was taken; the same text again shows that
    // `check` without `--repair` only looks.
    EXPECT_EQ(store({"check", "--json"}).out, json.out) << "the check changed something";
  }
}

// An ordinary take-over of an earlier build's folder keeps the transit folder
// on purpose: check notes it, exits 0, and a repair has nothing to say of it
// but the same note.
TEST_F(StoreCheckCommandTest, TheTakeOversTransitFolderIsANoteNotAProblem) {
  writeFile(documents() / "StrivoraLocalStore" / "manifest.json", R"({"old":"1"})");
  // This first command does the take-over: it finds the key in the older folder and leaves both
  // the store folder and the transit folder behind.
  ASSERT_EQ(ok({"keys"}), "old\n");
  const fs::path transit = documents() / "StrivoraStore_V1";
  ASSERT_TRUE(fs::exists(transit / "manifest.json"));
  const std::string note = "transit folder (a note, not a problem): " + transit.string() +
                           ": kept by the take-over of an earlier build's folder; while the "
                           "store folder exists no store reads it\n";
  EXPECT_EQ(ok({"check"}),
            "Store folder: " + storeFolder().string() + "\n" + note + "No problems found.\n");
  const platform::Value json = parse(ok({"check", "--json"}));
  EXPECT_EQ(*json.asObject().find("clean"), platform::Value(true));
  const platform::Value* notes = json.asObject().find("notes");
  // An ASSERT, since the next line takes the first note without looking.
  ASSERT_TRUE(notes && notes->isArray() && notes->asArray().size() == 1u) << platform::toJson(json);
  EXPECT_EQ(*notes->asArray()[0].asObject().find("kind"), platform::Value("transitFolder"));
  EXPECT_EQ(ok({"check", "--repair"}), "Store folder: " + storeFolder().string() +
                                           "\nNothing to remove.\nAfter the repair:\n" + note +
                                           "No problems found.\n");
  // The repair must leave the transit folder with its manifest, because a note is nothing to
  // remove.
  EXPECT_TRUE(fs::exists(transit / "manifest.json"));
}

TEST_F(StoreCheckCommandTest, RepairLeavesACleanStoreAndKeepsTheData) {
  writeGoodData();
  ASSERT_EQ(ok({"set", "gone", "--file", "-"}, repeat("g", 1500)), "");
  // The value file of "gone" is the one that "long" does not have.
  ASSERT_EQ(ok({"remove", "long"}), "");
  // Value file names say nothing about their keys. With "long" removed, the one file left must
  // belong to "gone"; only then is "long" stored again.
  const std::string goneFile = valueFiles().at(0);
  ASSERT_EQ(ok({"set", "long", "--file", "-"}, repeat("v", 1500)), "");
  // Leaves "gone" as a null entry without its value, which the repair can only drop.
  fs::remove(storeFolder() / goneFile);
  writeFile(storeFolder() / "0123456789abcdef0123456789abcdef", "orphan");
  writeFile(storeFolder() / ".manifest.json.tmp-99-1f", "{");
  fs::create_directories(bundleFolder() / ".StrivoraStore_V1.incoming");
  fs::create_directories(documents() / ".StrivoraStore_V1.incoming");

  const ProcessResult repair = store({"check", "--repair", "--json"});
  EXPECT_EQ(repair.status, 0) << repair.out;
  const platform::Value report = parse(repair.out);
  ASSERT_TRUE(report.isObject());
  EXPECT_EQ(*report.asObject().find("clean"), platform::Value(true));
  // The five are the entry "gone", the value file that no entry names, the temporary file, and the
  // two unfinished copies, one in the bundle folder and one in Documents.
  EXPECT_EQ(report.asObject().find("removed")->asArray().size(), 5u) << repair.out;
  EXPECT_TRUE(report.asObject().find("failed")->asArray().empty());

  EXPECT_EQ(store({"check"}).status, 0);
  EXPECT_EQ(ok({"keys"}), "long\nshort\n");
  // Reads the values and not just the names, to show that the repair kept the file that "long"
  // still uses.
  EXPECT_EQ(ok({"get", "short", "long"}), R"({"short":"1","long":")" + repeat("v", 1500) +
                                              R"("})"
                                              "\n");
}

TEST_F(StoreCheckCommandTest, RepairSaysWhatItRemovedAndWhatRemains) {
  writeGoodData();
  writeFile(storeFolder() / ".manifest.json.tmp-99-1f", "{");
  // The check cannot tell whose file this is, so a repair reports it and leaves it, unlike the
  // temporary file above.
  writeFile(storeFolder() / "notes.txt", "kept");
  const ProcessResult repair = store({"check", "--repair"});
  // The status tells what remains after the repair, not whether something was removed: one stray
  // item is enough for 1.
  EXPECT_EQ(repair.status, 1) << "a stray file remains";
  EXPECT_NE(repair.out.find("removed temporary file: "), std::string::npos) << repair.out;
  EXPECT_NE(repair.out.find("stray item: "), std::string::npos) << repair.out;
  EXPECT_EQ(readFile(storeFolder() / "notes.txt"), "kept");
  EXPECT_FALSE(fs::exists(storeFolder() / ".manifest.json.tmp-99-1f"));
}

}  // namespace
}  // namespace strivora
