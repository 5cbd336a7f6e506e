#include "platform/base/url.h"

#include <gtest/gtest.h>

#include <string>

namespace strivora::platform {
namespace {

struct SchemeCase {
  std::string text;
  std::string scheme;
};

class UrlSchemeTest : public testing::TestWithParam<SchemeCase> {};

TEST_P(UrlSchemeTest, ReadsTheSchemeOrNone) {
  EXPECT_EQ(Url(GetParam().text).scheme(), GetParam().scheme);
}

// An empty expected scheme means that none was found. The first character must be a letter;
// digits, dots and hyphens may follow, and the case stays as written.
INSTANTIATE_TEST_SUITE_P(
    Texts, UrlSchemeTest,
    testing::Values(SchemeCase{"fb1234567890://authorize?code=1", "fb1234567890"},
                    SchemeCase{"com.googleusercontent.apps.1-x:/oauth2redirect",
                               "com.googleusercontent.apps.1-x"},
                    SchemeCase{"HTTPS://example.com", "HTTPS"}, SchemeCase{"no scheme here", ""},
                    SchemeCase{"1fb://digit-first", ""}, SchemeCase{"://empty", ""},
                    SchemeCase{"a b://space", ""}, SchemeCase{"", ""}));

TEST(UrlTest, SchemesCompareWithoutCaseButWhole) {
  Url url("FB1234567890://authorize");
  EXPECT_TRUE(url.hasScheme("fb1234567890"));
  // One digit short, then one digit long: a prefix match in either direction would fail here.
  EXPECT_FALSE(url.hasScheme("fb123456789"));
  EXPECT_FALSE(url.hasScheme("fb12345678901"));
  EXPECT_FALSE(Url("not a url").hasScheme(""));
}

TEST(UrlTest, FileURLRoundTripsAPathThatNeedsEscapes) {
  Path path = "/tmp/Strivora app/100% ü#?.jsbundle";
  Url url = Url::fileURLWithPath(path);
  // Unescaped, "#" and "?" would end the path early; "ü" becomes its two UTF-8 bytes, C3 BC.
  EXPECT_EQ(url.absoluteString(), "file:///tmp/Strivora%20app/100%25%20%C3%BC%23%3F.jsbundle");
  EXPECT_TRUE(url.isFileURL());
  EXPECT_EQ(url.filePath(), path);
}

TEST(UrlTest, FileURLOfARelativePathIsAbsolute) {
  Url url = Url::fileURLWithPath("examples/../main.jsbundle");
  ASSERT_TRUE(url.filePath().has_value());
  EXPECT_EQ(*url.filePath(), std::filesystem::current_path() / "main.jsbundle");
}

TEST(UrlTest, FilePathOnlyForLocalFileURLs) {
  EXPECT_EQ(Url("file://localhost/tmp/a").filePath(), Path("/tmp/a"));
  EXPECT_EQ(Url("FILE:///tmp/a?query#part").filePath(), Path("/tmp/a"));
  EXPECT_FALSE(Url("file://elsewhere/tmp/a").filePath().has_value());
  EXPECT_FALSE(Url("https://example.com/main.jsbundle").filePath().has_value());
  // An escape needs two hex digits, so a malformed one yields no path.
  EXPECT_FALSE(Url("file:///tmp/broken%2").filePath().has_value());
  EXPECT_FALSE(Url("file:///tmp/broken%zz").filePath().has_value());
}

// Secrets that a sign-in redirect carries never reach a log in the clear;
// everything else of the URL stays as it was, to tell what was opened.
TEST(UrlTest, RedactedStringHidesTheValuesOfSecretParameters) {
  const struct {
    const char* url;
    const char* redacted;
  } cases[] = {
      {"fb1234567890://authorize#access_token=SECRET&expires_in=5183999",
       "fb1234567890://authorize#access_token=…&expires_in=5183999"},
      {"com.googleusercontent.apps.1-abc:/oauth2redirect?state=xyz&code=4/SECRET&scope=email",
       "com.googleusercontent.apps.1-abc:/oauth2redirect?state=xyz&code=…&scope=email"},
      {"x://y?id_token=A;refresh_token=B&client_secret=C&password=D&api_key=E&Token=F",
       "x://y?id_token=…;refresh_token=…&client_secret=…&password=…&api_key=…&Token=…"},
      {"x://y?access%5Ftoken=A&key=B#code=C&keep=D", "x://y?access%5Ftoken=…&key=…#code=…&keep=D"},
      {"https://user:hunter2@example.com/path?q=1", "https://user:…@example.com/path?q=1"},
      {"https://example.com/a:b@c", "https://example.com/a:b@c"},
      {"fb1234567890://authorize", "fb1234567890://authorize"},
      {"x://y?token", "x://y?token"},
      {"x://y?#", "x://y?#"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(Url(each.url).redactedString(), each.redacted) << each.url;
  }
}

}  // namespace
}  // namespace strivora::platform
