// A recorded bridge session: every kind of request, good and bad, with the
// answers and the manifest an earlier build gave. The answers and the file
// must stay exactly the same; only a native call stack (which names the
// binary) may differ, and answers given at once may come between store
// answers, whose own order is fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/run_process.h"

namespace strivora {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  static const std::regex stack(R"("nativeStackIOS":\[("([^"\\]|\\.)*",?)*\])");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(std::regex_replace(line, stack, R"("nativeStackIOS":[])"));
  }
  return lines;
}

// The answers of store calls, in the order given.
std::vector<std::string> storeAnswers(const std::vector<std::string>& lines) {
  std::vector<std::string> answers;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(answers), [](const std::string& l) {
    return l.find("\"answer\":[") != std::string::npos && l.rfind("{\"id\":\"s\"", 0) != 0;
  });
  return answers;
}

TEST(RecordedSessionTest, AnswersAndFilesAreThoseOfTheRecording) {
  const fs::path sessions = fs::path(STRIVORA_SOURCE_DIR) / "tests" / "sessions";
  char pattern[] = "/tmp/strivora-recorded-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const testing::ProcessResult run = testing::runStrivora(
      {"run", "--app", (fs::path(STRIVORA_SOURCE_DIR) / "examples" / "Strivora.app").string(),
       "--container", (root / "container").string()},
      readFile(sessions / "bridge_session.jsonl"));
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected = linesOf(readFile(sessions / "bridge_session.answers"));
  std::vector<std::string> actual = linesOf(run.out);
  EXPECT_EQ(storeAnswers(actual), storeAnswers(expected));
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
  const fs::path folder = root / "container" / "Library" / "Application Support" /
                          "com.strivora.app" / "StrivoraStore_V1";
  EXPECT_EQ(readFile(folder / "manifest.json"),
            readFile(sessions / "bridge_session.manifest.json"));
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"manifest.json"});
  fs::remove_all(root);
}

}  // namespace
}  // namespace strivora
