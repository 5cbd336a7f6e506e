/*
 * Checks the reading of packages and property lists against real files in a temporary folder. The
 * fixture makes an empty package folder, a test writes its Info.plist as XML or as binary bytes
 * made with libplist, and PlistAppPackage::open() reads it back. Some tests compare the converted
 * values, others the error code and description of files that must be refused. Info.plist has to
 * be written before open(), since the package keeps what it read then.
 */
#include "platform/clients/plist_app_package.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace strivora::platform {
namespace {

namespace fs = std::filesystem;

// Covers text, a boolean, an integer, a real, an array, a dictionary, data and a date in one file.
// The negative count tests the sign, the name in the array tests text beyond ASCII, and the date
// lies one day after the property-list epoch.
constexpr char kXmlInfo[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key>
  <string>org.example.xml</string>
  <key>Excluded</key>
  <true/>
  <key>Count</key>
  <integer>-7</integer>
  <key>Ratio</key>
  <real>0.5</real>
  <key>Schemes</key>
  <array>
    <dict>
      <key>Name</key>
      <string>Grüße</string>
    </dict>
  </array>
  <key>Blob</key>
  <data>AAEC</data>
  <key>When</key>
  <date>2001-01-02T00:00:00Z</date>
</dict>
</plist>
)";

class PlistAppPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart. Tests within one process
    // share the path, so they rely on the clearing before and after each of them.
    folder_ = fs::temp_directory_path() / ("plist_app_package_test_" + std::to_string(getpid())) /
              "Strivora.app";
    fs::remove_all(folder_.parent_path());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_.parent_path()); }

  void write(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a test opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void writeInfo(const std::string& bytes) { write(folder_ / "Info.plist", bytes); }

  fs::path folder_;
};

// A binary Info.plist, as a device's build tools write it.
std::string binaryInfo() {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("org.example.binary"));
  plist_dict_set_item(root, "FacebookAppID", plist_new_string("1234"));
  plist_dict_set_item(root, "Flag", plist_new_bool(0));
  // 300000 is above 65535, so the value cannot be stored in two bytes.
  plist_dict_set_item(root, "Size", plist_new_uint(300000));
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_real(2.5));
  plist_array_append_item(list, plist_new_string("x"));
  // The dictionary takes over the list, as it does the other items, so freeing the root later
  // frees them all.
  plist_dict_set_item(root, "List", list);
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  // Copies by length, because binary content may hold zero bytes that would end a C string early.
  std::string result(bytes, length);
  std::free(bytes);
  plist_free(root);
  return result;
}

TEST_F(PlistAppPackageTest, ReadsAnXmlInfoPlist) {
  writeInfo(kXmlInfo);
  auto package = PlistAppPackage::open(folder_);
  // The value may be taken only from a successful result, so a failure ends the test here and
  // prints the reason.
  ASSERT_TRUE(package.ok()) << package.error().description;
  const PlistAppPackage& p = *package.value();
  EXPECT_EQ(p.path(), folder_);
  EXPECT_EQ(p.bundleIdentifier(), "org.example.xml");
  EXPECT_EQ(p.infoValue("Excluded"), Value(true));
  EXPECT_EQ(p.infoValue("Count"), Value(-7));
  EXPECT_EQ(p.infoValue("Ratio"), Value(0.5));
  EXPECT_EQ(p.infoValue("Schemes"), Value(list(Object{{"Name", "Grüße"}})));
  // The data was decoded by libplist and encoded again by convert(), and must come out as the same
  // text as in the file.
  EXPECT_EQ(p.infoValue("Blob"), Value("AAEC"));
  EXPECT_EQ(p.infoValue("When"), Value("2001-01-02T00:00:00Z"));
  EXPECT_EQ(p.infoValue("Missing"), std::nullopt);
}

TEST_F(PlistAppPackageTest, ReadsABinaryInfoPlist) {
  writeInfo(binaryInfo());
  auto package = PlistAppPackage::open(folder_);
  ASSERT_TRUE(package.ok()) << package.error().description;
  const PlistAppPackage& p = *package.value();
  EXPECT_EQ(p.bundleIdentifier(), "org.example.binary");
  EXPECT_EQ(p.infoValue("FacebookAppID"), Value("1234"));
  EXPECT_EQ(p.infoValue("Flag"), Value(false));
  EXPECT_EQ(p.infoValue("Size"), Value(300000));
  EXPECT_EQ(p.infoValue("List"), Value(list(2.5, "x")));
}

// The identifier is present but an integer; it must count as absent and not be turned into "1".
TEST_F(PlistAppPackageTest, BundleIdentifierIsEmptyWhenAbsentOrNotText) {
  writeInfo(
      R"(<plist version="1.0"><dict><key>CFBundleIdentifier</key><integer>1</integer></dict></plist>)");
  auto package = PlistAppPackage::open(folder_);
  ASSERT_TRUE(package.ok()) << package.error().description;
  EXPECT_EQ(package.value()->bundleIdentifier(), "");
}

TEST_F(PlistAppPackageTest, FailsWithoutAReadableInfoPlist) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no Info.plist at all
    std::int64_t code;
  };
  // The code tells a missing file from one whose content is unusable. The truncated case keeps the
  // "bplist00" mark at the start of a binary list but loses the trailer at its end, so recognising
  // the mark is not enough.
  const Case cases[] = {
      {"missing", std::nullopt, kFileNoSuchFile},
      {"empty", "", kFileReadUnknown},
      {"garbled", "this is not a property list <dict>", kFileReadUnknown},
      {"truncated binary", binaryInfo().substr(0, 20), kFileReadUnknown},
      {"root is no dictionary", R"(<plist version="1.0"><array/></plist>)", kFileReadUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the previous case. When there is none, remove() just answers false.
    fs::remove(folder_ / "Info.plist");
    if (c.content) writeInfo(*c.content);
    auto package = PlistAppPackage::open(folder_);
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error().code, c.code);
    // The whole path must appear, not just the file's name, so that the message leads to the right
    // package.
    EXPECT_NE(package.error().description.find((folder_ / "Info.plist").string()),
              std::string::npos)
        << package.error().description;
  }
}

// A pipe with no writer, or a device, is refused at once rather than waited
// on or read for ever.
TEST_F(PlistAppPackageTest, ReadsOnlyARegularInfoPlist) {
  // An ordinary open for reading would block on this pipe until somebody opened it for writing.
  ASSERT_EQ(::mkfifo((folder_ / "Info.plist").c_str(), 0600), 0);
  auto package = PlistAppPackage::open(folder_);
  ASSERT_FALSE(package.ok());
  EXPECT_EQ(package.error().code, kFileReadUnknown);
  fs::remove(folder_ / "Info.plist");
  // The link is followed, so the kind of its target decides. Reading /dev/zero would never reach
  // an end.
  fs::create_symlink("/dev/zero", folder_ / "Info.plist");
  package = PlistAppPackage::open(folder_);
  ASSERT_FALSE(package.ok());
  EXPECT_EQ(package.error().code, kFileReadUnknown);
}

TEST_F(PlistAppPackageTest, FindsResourcesThatAreFiles) {
  writeInfo(kXmlInfo);
  write(folder_ / "main.jsbundle", "bundle");
  write(folder_ / "README", "no extension");
  // A folder whose name looks like a resource's, to show that existing under the right name is not
  // enough.
  fs::create_directories(folder_ / "assets.plist");
  fs::create_symlink(folder_ / "main.jsbundle", folder_ / "linked.jsbundle");
  auto package = PlistAppPackage::open(folder_);
  ASSERT_TRUE(package.ok());
  const PlistAppPackage& p = *package.value();
  EXPECT_EQ(p.pathForResource("main", "jsbundle"), folder_ / "main.jsbundle");
  // The answer is the path of the link itself, not of the file it leads to.
  EXPECT_EQ(p.pathForResource("linked", "jsbundle"), folder_ / "linked.jsbundle");
  // An empty extension must add no dot, or the lookup would be for "README.".
  EXPECT_EQ(p.pathForResource("README", ""), folder_ / "README");
  EXPECT_EQ(p.pathForResource("main", "js"), std::nullopt);
  EXPECT_EQ(p.pathForResource("assets", "plist"), std::nullopt) << "a folder is no resource";
}

// The reader is not tied to Info.plist: the hosted clients use it for this other file, which needs
// no bundle identifier.
TEST_F(PlistAppPackageTest, ReadPropertyListReadsAnyDictionaryFile) {
  const fs::path file = folder_ / "GoogleService-Info.plist";
  write(
      file,
      R"(<plist version="1.0"><dict><key>REVERSED_CLIENT_ID</key><string>com.example.r</string></dict></plist>)");
  auto info = readPropertyList(file);
  ASSERT_TRUE(info.ok()) << info.error().description;
  EXPECT_EQ(info.value(), (Object{{"REVERSED_CLIENT_ID", "com.example.r"}}));
}

}  // namespace
}  // namespace strivora::platform
