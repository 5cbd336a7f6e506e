/*
 * Checks the two folders laid out under a container and how the default container is picked from
 * the environment. Environment variables belong to the whole process, so the fixture copies
 * XDG_DATA_HOME and HOME while it is constructed, before a test body runs, and TearDown writes the
 * copies back. Test bodies make their changes through set().
 */
#include "platform/files/container_search_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace strivora::platform {
namespace {

TEST(ContainerSearchPathsTest, LaysOutTheContainerAsOnTheDevice) {
  const ContainerSearchPaths paths("/data/container");
  EXPECT_EQ(paths.documentsDirectory(), Path("/data/container/Documents"));
  EXPECT_EQ(paths.applicationSupportDirectory(),
            Path("/data/container/Library/Application Support"));
}

// Sets environment variables for one test and puts them back afterwards.
class DefaultContainerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    restore("XDG_DATA_HOME", xdgDataHome_);
    restore("HOME", home_);
  }

  // Keeps unset and empty apart: nullopt removes the variable, while "" leaves it defined with no
  // text.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  // The value is copied into a string because the pointer getenv returns may stop being valid once
  // setenv or unsetenv changes the variable.
  static std::optional<std::string> saved(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    set(name, value);
  }

  std::optional<std::string> xdgDataHome_ = saved("XDG_DATA_HOME");
  std::optional<std::string> home_ = saved("HOME");
};

TEST_F(DefaultContainerTest, FollowsXdgDataHomeThenHome) {
  struct Case {
    const char* name;
    std::optional<std::string> xdgDataHome;
    std::string expected;
  };
  // HOME is the same in each case, so the first one also shows that XDG_DATA_HOME wins when both
  // are set.
  const Case cases[] = {
      {"set", "/xdg/data", "/xdg/data/strivora/org.example.app"},
      {"unset", std::nullopt, "/home/tester/.local/share/strivora/org.example.app"},
      {"empty", "", "/home/tester/.local/share/strivora/org.example.app"},
  };
  set("HOME", "/home/tester");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("XDG_DATA_HOME", c.xdgDataHome);
    EXPECT_EQ(defaultContainer("org.example.app"), Path(c.expected));
  }
}

TEST_F(DefaultContainerTest, FallsBackToTheUserDatabaseWithoutHome) {
  const passwd* user = getpwuid(getuid());
  if (user == nullptr || user->pw_dir == nullptr) GTEST_SKIP() << "no user database entry";
  // Built before defaultContainer runs, since getpwuid returns static storage that another lookup
  // may overwrite.
  const Path expected = Path(user->pw_dir) / ".local/share/strivora/org.example.app";
  set("XDG_DATA_HOME", std::nullopt);
  for (const std::optional<std::string>& home :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    set("HOME", home);
    EXPECT_EQ(defaultContainer("org.example.app"), expected);
  }
}

}  // namespace
}  // namespace strivora::platform
