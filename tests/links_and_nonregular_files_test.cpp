// Symbolic links and special files inside a container, end to end: the
// store follows no link below the container (nothing outside it is read,
// written or removed), reads nothing but regular files (a pipe or a device
// where a store file belongs is a read error at once, never a hang), and
// `check` names every link and special file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/base/json.h"
#include "tests/container_fixture.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;
using testing::StrivoraSession;

constexpr int kBoundMs = 10000;
constexpr char kOutsideSecret[] = "outside the container";

// The digest name of a key's value file.
const std::map<std::string, std::string> kValueFileOf = {{"v", "9e3669d19b675bd57058fd4664205d2a"}};

struct Outcome {
  int status = -1;  // -1: still running at the bound, then killed
  std::string out;
  std::string err;
};

class LinksAndSpecialFilesTest : public testing::ContainerTest {
 protected:
  LinksAndSpecialFilesTest() {
    // What a link points to: a folder laid out as a store, with a value.
    writeFile(outside() / "manifest.json",
              R"({"stolen":")" + std::string(kOutsideSecret) + R"(","v":null})");
    writeFile(outside() / kValueFileOf.at("v"), kOutsideSecret);
    writeFile(outside() / "0123456789abcdef0123456789abcdef", "looks like a value file");
  }

  fs::path outside() const { return root_ / "outside"; }

  // Every item under `outside()` with its content and modification time.
  std::map<std::string, std::string> outsideState() const {
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(outside())) {
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      items[entry.path().string()] =
          (entry.is_regular_file() ? readFile(entry.path()) : "(folder)") + " @" +
          std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return items;
  }

  // Runs a store command with standard input ended, for at most kBoundMs: a
  // hang fails the test instead of holding it.
  Outcome run(const std::vector<std::string>& arguments) const {
    StrivoraSession session(arguments);
    session.closeInput();
    Outcome outcome;
    outcome.status = session.waitForExit(kBoundMs);
    for (std::string line; outcome.status >= 0 && !(line = session.readLine()).empty();) {
      outcome.out += line + "\n";
    }
    outcome.err = session.errors();
    return outcome;
  }
  Outcome storeCommand(const std::vector<std::string>& command) const {
    return run(storeArguments(command));
  }

  // A store with one inline value and one in its value file.
  void makeStore() const {
    ASSERT_EQ(store({"set", "a", "1"}).status, 0);
    ASSERT_EQ(store({"set", "v", std::string(2000, 'v')}).status, 0);
  }
  fs::path valueFile() const { return storeFolder() / kValueFileOf.at("v"); }
  fs::path manifest() const { return storeFolder() / "manifest.json"; }

  // The check's problems as (kind, path) pairs, and whether any is repairable.
  std::vector<std::pair<std::string, std::string>> problems(bool* repairable = nullptr) const {
    const Outcome checked = storeCommand({"check", "--json"});
    EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
    std::vector<std::pair<std::string, std::string>> found;
    const platform::ParsedJson parsed = platform::parseJson(checked.out);
    if (!parsed.ok()) return found;
    for (const platform::Value& problem : parsed.value().asObject().find("problems")->asArray()) {
      const platform::Object& fields = problem.asObject();
      found.emplace_back(fields.find("kind")->asString(), fields.find("path")->asString());
      if (repairable && *fields.find("repairable") == platform::Value(true)) *repairable = true;
    }
    return found;
  }
};

// The store folder, or a folder on its way, is a link to a store elsewhere.
TEST_F(LinksAndSpecialFilesTest, AStoreFolderBehindALinkIsTheSetupError) {
  int round = 0;
  for (const fs::path& link :
       {storeFolder(), storeFolder().parent_path(), container() / "Library"}) {
    SCOPED_TRACE(link.string());
    fs::remove_all(container() / "Library");
    fs::create_directories(link.parent_path());
    // Followed, the link would lead to a store outside the container.
    const fs::path target = outside() / ("via-" + std::to_string(round++));
    const fs::path reached = (target / fs::relative(storeFolder(), link)).lexically_normal();
    fs::create_directories(reached);
    fs::copy_file(outside() / "manifest.json", reached / "manifest.json");
    fs::create_directory_symlink(target, link);
    const auto before = outsideState();

    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"set", "a", "1"}, {"get", "stolen"}, {"dump"}, {"keys"}}) {
      const Outcome answered = storeCommand(command);
      EXPECT_EQ(answered.status, 1) << command.front() << ": " << answered.out;
      EXPECT_NE(answered.err.find("Failed to create storage directory."), std::string::npos)
          << answered.err;
      EXPECT_EQ(answered.out.find(kOutsideSecret), std::string::npos) << answered.out;
    }
    bool repairable = false;
    const auto found = problems(&repairable);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(),
              (std::pair<std::string, std::string>{"unreadableFile", storeFolder().string()}));
    EXPECT_FALSE(repairable);
    EXPECT_EQ(storeCommand({"check", "--repair"}).status, 1);
    StrivoraSession session(runArguments());
    const std::string answer =
        session.request(R"({"id":1,"module":"KeyValueStore","method":"listKeys","args":[]})");
    EXPECT_NE(answer.find("Failed to create storage directory."), std::string::npos) << answer;
    session.closeInput();
    EXPECT_EQ(session.waitForExit(kBoundMs), 0) << session.errors();
    EXPECT_EQ(outsideState(), before) << "something outside the container changed";
  }
}

// A value file or the manifest that is a link to a file elsewhere is the
// read error; writing the value again replaces the link, not its target.
TEST_F(LinksAndSpecialFilesTest, AStoreFileThatIsALinkIsNeverRead) {
  makeStore();
  fs::remove(valueFile());
  fs::create_symlink(outside() / kValueFileOf.at("v"), valueFile());
  const auto before = outsideState();
  for (const std::vector<std::string>& command : {std::vector<std::string>{"get", "v"}, {"dump"}}) {
    const Outcome answered = storeCommand(command);
    EXPECT_EQ(answered.status, 1) << answered.out;
    EXPECT_NE(answered.err.find("Failed to read storage file."), std::string::npos) << answered.err;
    EXPECT_NE(answered.err.find("Too many levels of symbolic links"), std::string::npos);
    EXPECT_EQ(answered.out.find(kOutsideSecret), std::string::npos) << answered.out;
  }
  bool repairable = false;
  EXPECT_EQ(
      problems(&repairable),
      (std::vector<std::pair<std::string, std::string>>{{"unreadableFile", valueFile().string()}}));
  EXPECT_FALSE(repairable);
  EXPECT_EQ(storeCommand({"check", "--repair"}).status, 1);
  ASSERT_EQ(storeCommand({"set", "v", std::string(3000, 'w')}).status, 0);
  EXPECT_FALSE(fs::is_symlink(valueFile()));
  EXPECT_EQ(storeCommand({"remove", "v"}).status, 0);
  EXPECT_EQ(outsideState(), before);

  // A link named as an interrupted write's file is reported and kept too.
  const fs::path temporary = storeFolder() / ".manifest.json.tmp-1-1";
  fs::create_symlink(outside() / "manifest.json", temporary);
  repairable = false;
  EXPECT_EQ(
      problems(&repairable),
      (std::vector<std::pair<std::string, std::string>>{{"temporaryFile", temporary.string()}}));
  EXPECT_FALSE(repairable);
  EXPECT_EQ(storeCommand({"check", "--repair"}).status, 1);
  EXPECT_TRUE(fs::is_symlink(temporary));
  fs::remove(temporary);

  fs::rename(manifest(), root_ / "kept-manifest.json");
  fs::create_symlink(outside() / "manifest.json", manifest());
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"keys"}, {"get", "stolen"}, {"set", "b", "2"}}) {
    const Outcome answered = storeCommand(command);
    EXPECT_EQ(answered.status, 1) << answered.out;
    EXPECT_NE(answered.err.find("Failed to read storage file."), std::string::npos) << answered.err;
    EXPECT_EQ(answered.out.find("stolen"), std::string::npos) << answered.out;
  }
  const auto found = problems();
  EXPECT_NE(std::find(found.begin(), found.end(),
                      std::pair<std::string, std::string>{"unreadableFile", manifest().string()}),
            found.end());
  EXPECT_EQ(storeCommand({"check", "--repair"}).status, 1);
  EXPECT_EQ(outsideState(), before);
}

// A legacy or transit folder that is a link is no folder there: nothing is
// taken over through it, and it is not removed.
TEST_F(LinksAndSpecialFilesTest, ALinkInPlaceOfALegacyOrTransitFolderIsLeftAlone) {
  fs::create_directories(documents());
  const fs::path legacy = documents() / "StrivoraLocalStore_V1";
  const fs::path transit = documents() / "StrivoraStore_V1";
  fs::create_directory_symlink(outside(), legacy);
  const auto before = outsideState();
  Outcome listed = storeCommand({"keys"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
  EXPECT_TRUE(fs::is_symlink(legacy));
  EXPECT_FALSE(fs::exists(transit));
  EXPECT_NE(problems(), (std::vector<std::pair<std::string, std::string>>{}));

  // A real legacy folder and a link where it would be copied to.
  fs::remove(legacy);
  writeFile(legacy / "manifest.json", R"({"legacy":"kept"})");
  fs::create_directory_symlink(outside(), transit);
  listed = storeCommand({"keys"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
  EXPECT_TRUE(fs::is_symlink(transit));
  EXPECT_EQ(readFile(legacy / "manifest.json"), R"({"legacy":"kept"})");
  bool repairable = false;
  const auto found = problems(&repairable);
  EXPECT_NE(std::find(found.begin(), found.end(),
                      std::pair<std::string, std::string>{"leftoverFolder", transit.string()}),
            found.end());
  EXPECT_EQ(storeCommand({"check", "--repair"}).status, 1);
  EXPECT_TRUE(fs::is_symlink(transit));
  EXPECT_EQ(outsideState(), before);
}

// A pipe with no writer, or a device, where the store expects a value file
// or the manifest: the read error at once, for the commands, the check and
// the bridge.
TEST_F(LinksAndSpecialFilesTest, APipeOrADeviceInPlaceOfAStoreFileIsAReadErrorAtOnce) {
  makeStore();
  const struct {
    const char* name;
    int (*make)(const char* path);
  } kinds[] = {
      {"pipe", [](const char* path) { return ::mkfifo(path, 0600); }},
      {"device", [](const char* path) { return ::mknod(path, S_IFCHR | 0666, makedev(1, 5)); }},
  };
  const fs::path saved = root_ / "saved";
  fs::copy(storeFolder(), saved, fs::copy_options::recursive);
  for (const auto& kind : kinds) {
    for (const fs::path& file : {valueFile(), manifest()}) {
      SCOPED_TRACE(std::string(kind.name) + " as " + file.filename().string());
      fs::remove_all(storeFolder());
      fs::copy(saved, storeFolder(), fs::copy_options::recursive);
      fs::remove(file);
      if (kind.make(file.c_str()) != 0) {
        std::fprintf(stderr, "cannot make a %s here; skipped\n", kind.name);
        continue;
      }
      const std::vector<std::string> command = file == manifest()
                                                   ? std::vector<std::string>{"keys"}
                                                   : std::vector<std::string>{"get", "v"};
      for (const std::vector<std::string>& each : {command, std::vector<std::string>{"dump"}}) {
        const Outcome answered = storeCommand(each);
        EXPECT_EQ(answered.status, 1) << each.front() << ": " << answered.out << answered.err;
        EXPECT_NE(answered.err.find("Failed to read storage file."), std::string::npos)
            << answered.err;
      }
      const auto found = problems();
      EXPECT_NE(std::find(found.begin(), found.end(),
                          std::pair<std::string, std::string>{"unreadableFile", file.string()}),
                found.end());

      StrivoraSession session(runArguments());
      const std::string answer =
          session.request(R"({"id":1,"module":"KeyValueStore","method":"read","args":[["v"]]})");
      EXPECT_NE(answer.find("Failed to read storage file."), std::string::npos) << answer;
      session.closeInput();
      EXPECT_EQ(session.waitForExit(kBoundMs), 0) << session.errors();
    }
  }
}

}  // namespace
}  // namespace strivora
