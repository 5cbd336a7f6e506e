// `strivora run` end to end: the launch, the bridge, the files on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/run_process.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using testing::runStrivora;
using testing::StrivoraSession;

// Each test gets a fresh fixture object, and with it a temporary folder holding its own copy of
// the example package. Tests may therefore delete files from app() without touching the source
// tree or each other. The container is only a path here: nothing creates it before the program
// runs or a test adds folders to it.
class RunCommandTest : public ::testing::Test {
 protected:
  RunCommandTest() {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/strivora-e2e-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::copy(fs::path(STRIVORA_SOURCE_DIR) / "examples" / "Strivora.app", app(),
             fs::copy_options::recursive);
  }
  ~RunCommandTest() override { fs::remove_all(root_); }

  fs::path app() const { return root_ / "Strivora.app"; }
  fs::path container() const { return root_ / "container"; }
  fs::path storeFolder() const {
    return container() / "Library" / "Application Support" / "com.strivora.app" /
           "StrivoraStore_V1";
  }
  // `more` goes after the fixed arguments, so a test can add options but not replace the package
  // or the container.
  std::vector<std::string> runArguments(std::vector<std::string> more = {}) const {
    std::vector<std::string> arguments{"run", "--app", app().string(), "--container",
                                       container().string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison and not as an exception.
  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

TEST_F(RunCommandTest, ServesTheStoreOverTheBridgeAndLaunchesTheRootComponent) {
  // One write carries a good pair and one with an empty key. The answer reports only the empty
  // key, and the read that follows shows that "a" was stored all the same. "b" was never written
  // and comes back as null, not as an error.
  const testing::ProcessResult result = runStrivora(
      runArguments(),
      R"({"id":1,"module":"KeyValueStore","method":"write","args":[[["a","1"],["","2"]]]})"
      "\n"
      R"({"id":2,"module":"KeyValueStore","method":"read","args":[["a","b"]]})"
      "\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(
      result.out,
      R"({"id":1,"answer":[[{"message":"Invalid key - must be at least one character.  Key: ","key":""}]]})"
      "\n"
      R"({"id":2,"answer":[null,[["a","1"],["b",null]]]})"
      "\n");
  EXPECT_NE(result.err.find(R"(Running "strivoramobile" with {})"), std::string::npos)
      << result.err;
}

TEST_F(RunCommandTest, StoresShortValuesInlineAndLongOnesInDigestNamedFiles) {
  const std::string longValue(1500, 'x');
  // The two merges check that nested objects are combined, not replaced: {"a":{"b":1}} followed by
  // {"a":{"c":[2]}} must read back as {"a":{"b":1,"c":[2]}}. The backslashes in these raw strings
  // belong to the JSON, because a value travels as a string that itself holds JSON text.
  const testing::ProcessResult result = runStrivora(
      runArguments(),
      R"({"id":1,"module":"KeyValueStore","method":"write","args":[[["url","https://a/b"],["long",")" +
          longValue + R"("]]]})" + "\n" +
          R"({"id":2,"module":"KeyValueStore","method":"merge","args":[[["obj","{\"a\":{\"b\":1}}"]]]})" +
          "\n" +
          R"({"id":3,"module":"KeyValueStore","method":"merge","args":[[["obj","{\"a\":{\"c\":[2]}}"]]]})" +
          "\n" + R"({"id":4,"module":"KeyValueStore","method":"read","args":[["obj"]]})" + "\n");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(R"({"id":4,"answer":[null,[["obj","{\"a\":{\"b\":1,\"c\":[2]}}"]]]})"),
            std::string::npos)
      << result.out;
  const std::string manifest = readFile(storeFolder() / "manifest.json");
  // The manifest writes each slash of the value as \/, so the search text has to be escaped the
  // same way.
  EXPECT_NE(manifest.find(R"("url":"https:\/\/a\/b")"), std::string::npos) << manifest;
  // A null in the manifest says that the key exists and its value is in a file of its own.
  EXPECT_NE(manifest.find(R"("long":null)"), std::string::npos) << manifest;
  // md5("long")
  EXPECT_EQ(readFile(storeFolder() / "0f5264038205edfb1ac05fbb0e8c5e94"), longValue);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(storeFolder())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before comparing. The exact
  // list also shows that "url" and "obj" got no files of their own and that nothing else was left
  // behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0f5264038205edfb1ac05fbb0e8c5e94", "manifest.json"}));
}

TEST_F(RunCommandTest, RoutesOpenedURLsToFacebookThenGoogle) {
  // The same three URLs go in twice, as launch options and as bridge requests. The bridge answers
  // show whether somebody took each URL, and the log shows who was asked.
  const testing::ProcessResult result = runStrivora(
      runArguments({"--open-url", "fb1234567890://authorize", "--open-url",
                    "com.googleusercontent.apps.1234567890-example:/oauth2redirect", "--open-url",
                    "unknown://x"}),
      R"({"id":1,"openURL":"fb1234567890://authorize","options":{}})"
      "\n"
      R"({"id":2,"openURL":"com.googleusercontent.apps.1234567890-example:/oauth2redirect"})"
      "\n"
      R"({"id":3,"openURL":"unknown://x"})"
      "\n");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "{\"id\":1,\"answer\":[true]}\n{\"id\":2,\"answer\":[true]}\n{\"id\":3,\"answer\":["
            "false]}\n");
  // Each --open-url before the bridge: Facebook takes its own, Google the
  // reversed client id only after Facebook declined, nobody the unknown one.
  const std::string& err = result.err;
  // find returns npos, the largest value, for missing text, so a missing Google line fails the
  // second comparison below even though it would pass the first.
  const auto facebookTakes = err.find("Facebook: open URL fb1234567890://authorize");
  const auto googleTakes = err.find("Google sign-in: handle URL com.googleusercontent");
  const auto unknownDeclined = err.find("Google sign-in: handle URL unknown://x");
  EXPECT_NE(facebookTakes, std::string::npos) << err;
  EXPECT_LT(facebookTakes, googleTakes) << err;
  EXPECT_LT(googleTakes, unknownDeclined) << err;
  EXPECT_EQ(err.find("Google sign-in: handle URL fb1234567890"), std::string::npos)
      << "Google is never asked for a URL Facebook took";
}

TEST_F(RunCommandTest, MissingFirebaseConfigurationEndsTheProcessWithAMessage) {
  fs::remove(app() / "GoogleService-Info.plist");
  const testing::ProcessResult result = runStrivora(runArguments(), "");
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("GoogleService-Info.plist"), std::string::npos) << result.err;
  // Empty output shows that the process ended without giving a single bridge answer.
  EXPECT_EQ(result.out, "");
}

TEST_F(RunCommandTest, MissingBundleIsReportedAndTheStoreStillServes) {
  fs::remove(app() / "main.jsbundle");
  const testing::ProcessResult result = runStrivora(
      runArguments(), R"({"id":1,"module":"KeyValueStore","method":"listKeys","args":[]})"
                      "\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("No bundle URL present"), std::string::npos) << result.err;
  // The null is the error slot and the empty list holds the keys: the container is new, so the
  // store has none.
  EXPECT_EQ(result.out, "{\"id\":1,\"answer\":[null,[]]}\n");
}

TEST_F(RunCommandTest, MissingPackageIsAClearError) {
  const testing::ProcessResult result =
      runStrivora({"run", "--app", (root_ / "nowhere.app").string()}, "");
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("Info.plist"), std::string::npos) << result.err;
}

TEST_F(RunCommandTest, ReloadRunsTheMigrationAgainOnANewStoreInstance) {
  // A live session is needed here because the legacy folder must appear between two requests to
  // the same process. The first answer proves that the first store is already in use by then.
  StrivoraSession session(runArguments());
  EXPECT_EQ(
      session.request(R"({"id":1,"module":"KeyValueStore","method":"write","args":[[["a","1"]]]})"),
      R"({"id":1,"answer":[null]})");
  // A legacy folder that appears now is taken over only by the next store.
  const fs::path legacy = container() / "Documents" / "StrivoraLocalStore";
  fs::create_directories(legacy);
  std::ofstream(legacy / "manifest.json") << R"({"legacy":"1"})";
  EXPECT_EQ(session.request(R"({"id":2,"reload":true})"), R"({"id":2,"answer":[]})");
  // Checked right after the reload answer with no waiting, so the takeover has to be complete
  // before that answer is sent.
  EXPECT_FALSE(fs::exists(legacy));
  // This reload moves the legacy data only as far as Documents. The store in use stays under
  // Library, which is why "a" can still be read below.
  EXPECT_EQ(readFile(container() / "Documents" / "StrivoraStore_V1" / "manifest.json"),
            R"({"legacy":"1"})");
  EXPECT_EQ(session.request(R"({"id":3,"module":"KeyValueStore","method":"read","args":[["a"]]})"),
            R"({"id":3,"answer":[null,[["a","1"]]]})");
  EXPECT_EQ(session.finish(), 0);
  const std::string err = session.errors();
  std::size_t setups = 0;
  // Searching again from at + 1 steps past the previous match. The expected count of two is one
  // load at launch and one for the reload.
  for (auto at = err.find("Loaded bundle"); at != std::string::npos;
       at = err.find("Loaded bundle", at + 1)) {
    ++setups;
  }
  EXPECT_EQ(setups, 2u) << "the runtime was set up again";
}

}  // namespace
}  // namespace strivora
