// The six operations through the module interface: answers, error objects and
// what they leave on disk.
#include "datastore/module/key_value_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "datastore/engine/value_file_name.h"
#include "tests/support/store_test_fixture.h"

namespace strivora::datastore {
namespace {

using platform::Array;
using platform::FileOperation;
using platform::list;
using platform::LogLevel;
using platform::Value;
using testing::StoreTest;
namespace fs = std::filesystem;

// `times` counts units, not bytes: repeat("\xC3\xA9", 1024) is 1024 characters in 2048 bytes. Zero
// or less gives an empty text.
std::string repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text.append(unit);
  return text;
}

// The tests compare answers as JSON text, so the order of members and the way characters are
// escaped count as well as the values.
std::string json(const Value& value) { return platform::toJson(value); }

// Arguments of a write or merge with one entry.
std::string oneEntry(const std::string& key, const std::string& value) {
  // Three lists deep: the argument array, its one argument (the list of entries), and the entry
  // itself, as in [[["k","v"]]].
  return json(list(list(list(key, value))));
}

// The answer of a read of one key that holds `value`.
std::string readAnswer(const std::string& key, const Value& value) {
  // The leading null says there were no errors. With nullptr as `value` this is the answer for a
  // key that has none: [null,[["k",null]]].
  return json(list(nullptr, list(list(key, value))));
}

// The helpers look at the disk directly, past the store and its cache, so a test can tell what was
// stored from what the store merely remembers.
class KeyValueStoreTest : public StoreTest {
 protected:
  fs::path valueFile(const std::string& key) { return storeFolder() / valueFileName(key); }
  // Parsed afresh from the file at each call. An entry without a text (null in the file) stands
  // for a value kept in its own value file. The file must hold a manifest that parses, since
  // value() is taken unchecked.
  Manifest storedManifest() { return parseManifest(readFile(manifestFile())).value(); }
  // Renames onto the manifest: one for each time it was written.
  int manifestWrites() {
    // The count runs over the whole log and leaves out failed renames, so a test takes it before
    // and after a step and compares the two.
    int writes = 0;
    for (const platform::FileCall& call : files_.log()) {
      writes +=
          call.operation == FileOperation::kRename && call.to == manifestFile() && !call.failed;
    }
    return writes;
  }
};

TEST_F(KeyValueStoreTest, ExampleSessionAnswersAsTheBundleExpects) {
  // One good and one refused entry in the same batch: the refusal is answered and logged, and "a"
  // is stored all the same.
  EXPECT_EQ(call("write", R"([[["a","1"],["","2"]]])"),
            R"([[{"message":"Invalid key - must be at least one character.  Key: ","key":""}]])");
  EXPECT_EQ(call("read", R"([["a","b"]])"), R"([null,[["a","1"],["b",null]]])");
  EXPECT_TRUE(log_.contains(LogLevel::kError, "\nError: "));
  EXPECT_EQ(readFile(manifestFile()), R"({"a":"1"})");
}

// A Read answer shares the store's texts and is written from their escaped
// form. Kept past later changes (overwrites that move the manifest's texts
// to new memory, a long value rewritten, a clear), it must still hold what
// was read, written out and looked into alike, for every kind of value.
TEST_F(KeyValueStoreTest, AReadAnswerKeepsWhatWasReadWhateverTheStoreDoesAfter) {
  // Quotes, both slashes, the named control characters, a control character without a short
  // escape, DEL, and characters of two and four UTF-8 bytes, so that many kinds of escaping are
  // met in one value.
  const std::string escapes = "q\"\\/\b\f\n\r\t\x01\x7f \xC3\xA9 \xF0\x9F\x98\x80";
  // 3 characters 600 times make 1800 UTF-16 units, above the 1024 that stay in the manifest, so
  // this value belongs in a value file. Its slashes and quotes need escaping when the answer is
  // written.
  const std::string longValue = repeat("l/\"", 600);
  // Written by hand before the store is first used, so that its texts carry escapes the store did
  // not choose, in a key as well as in a value. The null sends the reader of "long" to the value
  // file written next.
  writeFile(manifestFile(), R"({"plain":"1","slash":"a/b","esc\/":"\u00e9\u001F","long":null})");
  writeFile(valueFile("long"), longValue);
  ASSERT_EQ(call("write", json(list(list(list("escapes", escapes))))), "[null]");
  // The last three keys have no value for three reasons: not stored, not a string, and empty. A
  // Read answers null for them and reports no error.
  const std::string keys = R"([["plain","slash","esc/","long","escapes","missing",7,""]])";
  Array answer;
  // Called directly rather than through call(), which gives back text: the test needs the answer
  // itself, still tied to the store's texts. A Read calls back before invoke() returns, so
  // `answer` is filled on the next line.
  store().invoke("read", platform::parseJson(keys).value().asArray(),
                 [&](Array arguments) { answer = std::move(arguments); });
  // Built from plain values before any later change, so it shares nothing with the store.
  const std::string expected = json(
      list(nullptr, list(list("plain", "1"), list("slash", "a/b"), list("esc/", "\xC3\xA9\x1F"),
                         list("long", longValue), list("escapes", escapes),
                         list("missing", nullptr), list(7, nullptr), list("", nullptr))));

  // The lengths go round 500, 501 and 502, so each write replaces the text by one of another
  // length. They stay under 1024 units, which keeps the value in the manifest.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(call("write", json(list(list(list("plain", repeat("x", 500 + i % 3)))))), "[null]");
  }
  ASSERT_EQ(call("write", oneEntry("long", repeat("m", 2000))), "[null]");
  ASSERT_EQ(call("clear"), "[null]");

  // Written out first, while nothing has looked into the list: this takes the path of
  // ReadPairs::appendElementJson(), which copies escaped texts as they are.
  EXPECT_EQ(json(Value(answer)), expected);
  ASSERT_EQ(answer.size(), 2u);
  // Looking into the list takes the other path, ReadPairs::element(), which builds each text as a
  // value. Both must give the same pairs.
  EXPECT_EQ(json(Value(answer[1].asArray())),
            json(platform::parseJson(expected).value().asArray()[1]));
  EXPECT_EQ(Value(answer), platform::parseJson(expected).value());
}

// Keys whose value file is missing leave the manifest during the Read, which
// moves the manifest's texts to new memory more than once on the way: the
// values read before and between those moves must still be what was stored.
TEST_F(KeyValueStoreTest, AReadThatDropsManyMissingFilesKeepsEveryValueItRead) {
  std::string manifest = "{";
  Array keys;
  Array expected;
  // Keys without a file alternate with keys that have an inline value, so values are read all
  // along the way while entries are being dropped. The 100 added letters give the dropped keys the
  // larger part of the manifest's text.
  for (int i = 0; i < 20000; ++i) {
    const std::string gone = "missing-" + std::to_string(i) + std::string(100, 'g');
    const std::string kept = "v" + std::to_string(i);
    // The comma goes before every round but the first: the text starts
    // {"missing-0g...":null,"v0":"value 0" and the closing brace is added after the loop.
    manifest += (i ? "," : "") + json(Value(gone)) + ":null," + json(Value(kept)) + ":" +
                json(Value("value " + std::to_string(i)));
    keys.emplace_back(gone);
    keys.emplace_back(kept);
    expected.emplace_back(list(gone, nullptr));
    expected.emplace_back(list(kept, "value " + std::to_string(i)));
  }
  writeFile(manifestFile(), manifest + "}");
  // One Read for all 40000 keys, since the drops have to happen while earlier values of the same
  // answer are still held.
  EXPECT_EQ(call("read", json(list(keys))), json(list(nullptr, expected)));
}

TEST_F(KeyValueStoreTest, InlineThresholdIsCountedInUtf16Units) {
  struct Case {
    const char* name;
    std::string value;
    bool inlined;
  };
  // The cases separate units from bytes and characters. 512 characters outside the BMP are 2048
  // bytes but 2 x 512 = 1024 units, and stay inline; 600 of them are 1200 units and do not. 1024
  // two-byte characters are also 2048 bytes, yet 1024 units, and stay inline.
  const Case cases[] = {
      {"1024 units", repeat("x", 1024), true},
      {"1025 units", repeat("x", 1025), false},
      {"512 characters outside the BMP (1024 units)", repeat("\xF0\x9F\x98\x80", 512), true},
      {"600 characters outside the BMP (1200 units)", repeat("\xF0\x9F\x98\x80", 600), false},
      {"1024 two-byte characters", repeat("\xC3\xA9", 1024), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(call("clear"), "[null]");
    ASSERT_EQ(call("write", oneEntry("k", c.value)), "[null]");
    const Manifest manifest = storedManifest();
    ASSERT_EQ(manifest.count("k"), 1u);
    // A value is in one place or the other: a text in the manifest and no value file, or a null
    // there and the file.
    EXPECT_EQ(manifest.find("k")->second.has_value(), c.inlined);
    EXPECT_EQ(fs::exists(valueFile("k")), !c.inlined);
    if (!c.inlined) {
      EXPECT_EQ(readFile(valueFile("k")), c.value);
    }
    warnings_.post();  // read it back from disk, not from the cache
    // The new store makes the manifest be read again. It would not be enough for long values,
    // which stay cached across stores (see HotReadsStayInMemory); those need the memory warning.
    newStore();
    EXPECT_EQ(call("read", R"([["k"]])"), readAnswer("k", c.value));
  }
}

TEST_F(KeyValueStoreTest, OverwritingMovesValuesBetweenManifestAndValueFile) {
  const std::string longA = repeat("a", 2000);
  const std::string longB = repeat("b", 2000);
  struct Case {
    const char* name;
    std::string before, after;
    bool fileAfter;
    bool manifestRewritten;
  };
  // The manifest is left alone when its entry would not change from null, as for long over long. A
  // short value is written again even when it equals the stored one.
  const Case cases[] = {
      {"short over long", longA, "short", false, true},
      {"long over long", longA, longB, true, false},
      {"long over short", "short", longB, true, true},
      {"short over the same short", "same", "same", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(call("clear"), "[null]");
    ASSERT_EQ(call("write", oneEntry("k", c.before)), "[null]");
    // Counted after the first write, so the difference below belongs to the overwrite.
    const int writesBefore = manifestWrites();
    ASSERT_EQ(call("write", oneEntry("k", c.after)), "[null]");
    EXPECT_EQ(fs::exists(valueFile("k")), c.fileAfter);
    EXPECT_EQ(manifestWrites() - writesBefore, c.manifestRewritten ? 1 : 0) << "renames";
    EXPECT_EQ(call("read", R"([["k"]])"), readAnswer("k", c.after)) << "cache follows";
    newStore();
    EXPECT_EQ(call("read", R"([["k"]])"), readAnswer("k", c.after)) << "disk follows";
  }
}

TEST_F(KeyValueStoreTest, BadKeysAndEntriesAreReportedAndTheRestOfTheBatchIsStored) {
  // Eight entries, of which "a" and "e" are good. Errors come in the order of the entries. An
  // entry of the wrong shape is quoted whole and has no "key" member, while a bad key in a
  // well-formed entry is named by itself.
  const std::string answer =
      call("write",
           R"([[["a","1"],[5,"x"],["b"],"entry",["c","3","extra"],["d",7],["",""],["e","5"]]])");
  EXPECT_EQ(
      answer,
      R"([[{"message":"Invalid key - must be a string.  Key: 5","key":5},)"
      R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"b\"]"},)"
      R"({"message":"Entries must be arrays of the form [key: string, value: string], got: entry"},)"
      R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"c\",\"3\",\"extra\"]"},)"
      R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"d\",7]"},)"
      R"({"message":"Invalid key - must be at least one character.  Key: ","key":""}]])");
  EXPECT_EQ(storedManifest(), (Manifest{{"a", "1"}, {"e", "5"}}));
  // The refused null does not stop the removal of "a", which comes after it.
  EXPECT_EQ(call("remove", R"([[null,"a"]])"),
            R"([[{"message":"Invalid key - must be a string.  Key: null","key":null}]])");
  EXPECT_EQ(storedManifest(), (Manifest{{"e", "5"}}));
}

// Long values go from the request to the value cache without a copy; what
// the answers say of a batch's entries is as for short ones, and what was
// written reads back, from the cache and from disk.
TEST_F(KeyValueStoreTest, LongValuesInBatchesAnswerAndReadAsShortOnes) {
  const std::string longText = repeat("x", 1500);
  const std::string longObject = R"({"a":{"b":")" + repeat("y", 1500) + R"("}})";
  // Refused entries come before the good ones and carry long texts too, so an error must still
  // describe its own entry in full.
  const std::string answer = call(
      "write", json(list(list(list(5, longText), list("", longText), list("c", longText, "extra"),
                              list("a", longText), list("o", longObject)))));
  EXPECT_EQ(
      answer,
      R"([[{"message":"Invalid key - must be a string.  Key: 5","key":5},)"
      R"({"message":"Invalid key - must be at least one character.  Key: ","key":""},)"
      R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"c\",\")" +
          longText + R"(\",\"extra\"]"}]])");
  // The merge goes down into "a": the stored "b" stays and the incoming "c" is added after it.
  const std::string merged =
      R"({"a":{"b":")" + repeat("y", 1500) + R"(","c":")" + repeat("z", 1500) + R"("}})";
  EXPECT_EQ(call("merge", oneEntry("o", R"({"a":{"c":")" + repeat("z", 1500) + R"("}})")),
            "[null]");
  // Taken after the merge, so that file reads made by the merge itself do not count.
  const int reads = files_.calls(FileOperation::kReadFile);
  EXPECT_EQ(call("read", R"([["a","o"]])"),
            json(list(nullptr, list(list("a", longText), list("o", merged)))));
  EXPECT_EQ(files_.calls(FileOperation::kReadFile), reads) << "from the cache";
  // Ends the life of the cache, so the same answer now has to come from the value files.
  restartProcess();
  EXPECT_EQ(call("read", R"([["a","o"]])"),
            json(list(nullptr, list(list("a", longText), list("o", merged)))));
}

TEST_F(KeyValueStoreTest, ReadMakesNoKeyCheckAndKeepsKeysAsSent) {
  ASSERT_EQ(call("write", R"([[["a","1"]]])"), "[null]");
  // The answer has one pair for each key sent, at the same place: "a" asked for twice is answered
  // twice, and 5 and null come back as they were, not as texts.
  EXPECT_EQ(call("read", R"([["",5,"a","a",null]])"),
            R"([null,[["",null],[5,null],["a","1"],["a","1"],[null,null]]])");
}

TEST_F(KeyValueStoreTest, NullEntryWithoutItsValueFileReadsAsNoValue) {
  writeFile(manifestFile(), R"({"gone":null,"kept":"1"})");
  // A missing value file is no error. This Read must come before listKeys, because it is during
  // the Read that such a key leaves the manifest in memory.
  EXPECT_EQ(call("read", R"([["gone","kept"]])"), R"([null,[["gone",null],["kept","1"]]])");
  EXPECT_EQ(call("listKeys"), R"([null,["kept"]])");
  EXPECT_EQ(readFile(manifestFile()), R"({"gone":null,"kept":"1"})")
      << "the file still names it until the next write";
}

TEST_F(KeyValueStoreTest, UnreadableValueFileReportsTheReadErrorWithTheKey) {
  const std::string key = "bad";
  writeFile(manifestFile(), R"({"bad":null})");
  // The bytes 0xFE and 0xFF occur in no UTF-8 text, so the file is there but cannot be read as
  // one.
  writeFile(valueFile(key), "\xFE\xFF\0a");
  // Unlike a missing file, this gives an error, and the pairs are answered beside it with null for
  // the key. One bad file does not cost the caller the rest of the answer.
  EXPECT_EQ(
      call("read", R"([["bad"]])"),
      R"([[{"message":"Incorrect encoding of storage file: 10","key":"bad"}],[["bad",null]]])");
}

TEST_F(KeyValueStoreTest, RemoveRewritesTheManifestOnlyWhenAKeyHadAnEntry) {
  ASSERT_EQ(call("write", oneEntry("long", repeat("x", 3000))), "[null]");
  ASSERT_EQ(call("write", R"([[["short","1"]]])"), "[null]");
  // Taken after both writes, so the two checks below count renames made by the removals alone.
  const int writes = manifestWrites();
  EXPECT_EQ(call("remove", R"([["missing","other"]])"), "[null]");
  EXPECT_EQ(manifestWrites(), writes);
  EXPECT_EQ(call("remove", R"([["long"]])"), "[null]");
  EXPECT_EQ(manifestWrites(), writes + 1);
  EXPECT_FALSE(fs::exists(valueFile("long")));
  EXPECT_EQ(storedManifest(), (Manifest{{"short", "1"}}));
  EXPECT_EQ(call("read", R"([["long"]])"), readAnswer("long", nullptr));
}

TEST_F(KeyValueStoreTest, ClearRemovesTheStoreFolderAndTheNextWriteMakesItAgain) {
  EXPECT_EQ(call("clear"), "[null]") << "no store folder yet";
  ASSERT_EQ(call("write", oneEntry("long", repeat("x", 3000))), "[null]");
  EXPECT_EQ(call("clear"), "[null]");
  // Looked at before any other operation, whose setup step would make the folder again.
  EXPECT_FALSE(fs::exists(storeFolder()));
  EXPECT_EQ(call("read", R"([["long"]])"), readAnswer("long", nullptr));
  EXPECT_EQ(call("listKeys"), "[null,[]]");
  EXPECT_TRUE(fs::is_directory(storeFolder())) << "the setup step made it again";
  ASSERT_EQ(call("write", R"([[["a","1"]]])"), "[null]");
  EXPECT_EQ(storedManifest(), (Manifest{{"a", "1"}}));
}

TEST_F(KeyValueStoreTest, ClearFailureIsReportedAsOneErrorObject) {
  ASSERT_EQ(call("write", R"([[["a","1"]]])"), "[null]");
  files_.failOn(FileOperation::kRemoveItem, platform::noPermissionError(storeFolder()));
  const std::string answer = call("clear");
  // rfind() from position 0 asks whether the answer starts with this text; the rest of the message
  // is left open. The error stands directly in the answer, not in a list as for write, merge and
  // remove.
  EXPECT_EQ(answer.rfind(R"([{"message":"Failed to delete storage directory.)", 0), 0u) << answer;
  EXPECT_EQ(answer.find("\"key\""), std::string::npos);
}

TEST_F(KeyValueStoreTest, TransitFolderComesBackAfterClearInANewProcess) {
  // This manifest lies under documents(), not in the store folder. The store takes its entries up,
  // and clear leaves them to be found by the next process.
  writeFile(documents() / kStoreFolderName / kManifestFileName, R"({"old":"1"})");
  EXPECT_EQ(call("read", R"([["old"]])"), readAnswer("old", "1"));
  EXPECT_EQ(call("clear"), "[null]");
  restartProcess();
  EXPECT_EQ(call("read", R"([["old"]])"), readAnswer("old", "1"));
}

TEST_F(KeyValueStoreTest, MergeCombinesObjectsAtEveryDepth) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: no value yet
    const char* incoming;
    const char* result;
  };
  // Without a stored value the incoming text is kept untouched and need not be JSON. With one, the
  // result is written anew: compact, and with "/" escaped as "\/". Going down, {"c":1,"d":2}
  // merged with {"d":3,"e":4} gives {"c":1,"d":3,"e":4}. Null is a value like others and does not
  // delete its member.
  const Case cases[] = {
      {"no stored value: stored exactly as sent", nullptr, R"({ "a" : 1 })", R"({ "a" : 1 })"},
      {"no stored value, not even JSON", nullptr, "plain text", "plain text"},
      {"members added and kept", R"({"a":1,"b":{"c":2}})", R"({"d":3})",
       R"({"a":1,"b":{"c":2},"d":3})"},
      {"nested objects merge", R"({"a":{"b":{"c":1,"d":2}}})", R"({"a":{"b":{"d":3,"e":4}}})",
       R"({"a":{"b":{"c":1,"d":3,"e":4}}})"},
      {"lists are replaced whole", R"({"a":[1,2,3]})", R"({"a":[4]})", R"({"a":[4]})"},
      {"null replaces and stays", R"({"a":{"b":1},"c":2})", R"({"a":null})", R"({"a":null,"c":2})"},
      {"object replaces a plain value", R"({"a":1})", R"({"a":{"b":2}})", R"({"a":{"b":2}})"},
      {"no members: compact text of the stored object", R"({ "a" : "x/y" })", "{}",
       R"({"a":"x\/y"})"},
      {"empty list leaves the stored object", R"({"a":1})", "[]", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(call("clear"), "[null]");
    // After the clear, skipping this write is what makes the merge meet a key without a value.
    if (c.stored) {
      ASSERT_EQ(call("write", oneEntry("k", c.stored)), "[null]");
    }
    EXPECT_EQ(call("merge", oneEntry("k", c.incoming)), "[null]");
    EXPECT_EQ(call("read", R"([["k"]])"), readAnswer("k", c.result));
  }
}

TEST_F(KeyValueStoreTest, MergeThatCannotParseAnswersTheConvertedParserErrorAndWritesNothing) {
  ASSERT_EQ(call("write", R"([[["notjson","{oops"],["obj","{\"a\":1}"]]])"), "[null]");
  const int writes = manifestWrites();
  // First the stored text fails to parse, then the incoming one. Either way the answer is an error
  // and the stored text stays.
  for (const char* arguments : {R"([[["notjson","{\"b\":2}"]]])", R"([[["obj","{bad"]]])"}) {
    SCOPED_TRACE(arguments);
    platform::ParsedJson answer = platform::parseJson(call("merge", arguments));
    ASSERT_TRUE(answer.ok());
    // The path is answer, list of errors, first error. The members are checked one by one, because
    // the message and the user info are not fixed here.
    const platform::Object& error = answer.value().asArray()[0].asArray()[0].asObject();
    // The code is an "E", the domain in capitals and the error's number, joined into one text.
    EXPECT_EQ(*error.find("code"), Value("ENSCOCOAERRORDOMAIN3840"));
    EXPECT_EQ(*error.find("domain"), Value("NSCocoaErrorDomain"));
    EXPECT_TRUE(error.find("message")->isString());
    EXPECT_TRUE(error.find("nativeStackIOS")->isArray());
    EXPECT_NE(error.find("userInfo"), nullptr);
  }
  EXPECT_EQ(manifestWrites(), writes);
  EXPECT_EQ(call("read", R"([["notjson","obj"]])"),
            R"([null,[["notjson","{oops"],["obj","{\"a\":1}"]]])");
}

TEST_F(KeyValueStoreTest, MergeOfValuesThatAreNotObjectsNamesTheKeyAndWritesNothing) {
  ASSERT_EQ(call("write", R"([[["list","[1]"],["obj","{\"a\":1}"]]])"), "[null]");
  // A list stored under an object, then a list and a plain number sent to a stored object. The
  // list here has an item; an empty one is accepted and changes nothing (see
  // MergeCombinesObjectsAtEveryDepth).
  for (const char* arguments :
       {R"([[["list","{\"b\":2}"]]])", R"([[["obj","[1]"]]])", R"([[["obj","5"]]])"}) {
    SCOPED_TRACE(arguments);
    const std::string answer = call("merge", arguments);
    EXPECT_EQ(answer.rfind(R"([[{"message":"Failed to merge value - )", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"("key":")"), std::string::npos) << answer;
  }
  EXPECT_EQ(call("read", R"([["list","obj"]])"), R"([null,[["list","[1]"],["obj","{\"a\":1}"]]])");
}

TEST_F(KeyValueStoreTest, MergeChecksEntriesLikeWrite) {
  ASSERT_EQ(call("write", R"([[["a","{}"]]])"), "[null]");
  // The third entry has a good key, but its value is an object and not the JSON text of one, so
  // the whole entry is refused. The first has no parts at all, so there is no key to name.
  const std::string answer = call("merge", R"([[[],["a"],["a",{"x":1}],["",  "{}"]]])");
  EXPECT_EQ(
      answer,
      R"([[{"message":"Entries must be arrays of the form [key: string, value: string], got: []"},)"
      R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"a\"]"},)"
      R"({"message":"Entries must be arrays of the form [key: string, value: string], got: [\"a\",{\"x\":1}]"},)"
      R"({"message":"Invalid key - must be at least one character.  Key: ","key":""}]])");
}

TEST_F(KeyValueStoreTest, FailedSetupStepAnswersEachOperationInItsOwnShape) {
  writeFile(manifestFile(), "\xFE\xFF\0{\0}");
  const std::string error =
      R"({"message":"Incorrect encoding of storage file: 10","key":"manifest.json"})";
  // Read puts the error in a list and null in place of the pairs; write, merge and remove answer
  // the list alone; listKeys gives the bare error and null for the keys. The error names the
  // manifest file as its key, not a key of the request.
  EXPECT_EQ(call("read", R"([["a"]])"), "[[" + error + "],null]");
  EXPECT_EQ(call("write", R"([[["a","1"]]])"), "[[" + error + "]]");
  EXPECT_EQ(call("merge", R"([[["a","1"]]])"), "[[" + error + "]]");
  EXPECT_EQ(call("remove", R"([["a"]])"), "[[" + error + "]]");
  EXPECT_EQ(call("listKeys"), "[" + error + ",null]");
  EXPECT_EQ(call("clear"), "[null]") << "clear runs no setup step";
}

TEST_F(KeyValueStoreTest, FailedValueWriteKeepsTheStoredValue) {
  const std::string before = repeat("a", 2000);
  ASSERT_EQ(call("write", oneEntry("k", before)), "[null]");
  // The new value fails on its way to the disk. The old file must still be whole, and the cache
  // must not have taken the new value, which the two reads below check in turn.
  files_.failOn(FileOperation::kSyncFile, platform::outOfSpaceError(valueFile("k")));
  const std::string answer = call("write", oneEntry("k", repeat("b", 2000)));
  EXPECT_EQ(answer.rfind(R"([[{"message":"Failed to write value.)", 0), 0u) << answer;
  EXPECT_NE(answer.find(R"("key":"k")"), std::string::npos);
  EXPECT_EQ(call("read", R"([["k"]])"), readAnswer("k", before)) << "from the cache";
  warnings_.post();
  EXPECT_EQ(call("read", R"([["k"]])"), readAnswer("k", before)) << "from the disk";
}

TEST_F(KeyValueStoreTest, ObsoleteValueFileOutlivesAFailedManifestWrite) {
  const std::string longValue = repeat("a", 2000);
  ASSERT_EQ(call("write", oneEntry("k", longValue)), "[null]");
  // Both changes make the value file obsolete. It may go only after the new manifest is in place:
  // deleted earlier, a failed rename would leave a manifest that names a file no longer there.
  for (const char* change : {"write", "remove"}) {
    SCOPED_TRACE(change);
    files_.failOn(FileOperation::kRename, platform::outOfSpaceError(manifestFile()));
    const std::string answer = std::string(change) == "write"
                                   ? call("write", R"([[["k","short"]]])")
                                   : call("remove", R"([["k"]])");
    EXPECT_EQ(answer.rfind(R"([[{"message":"Failed to write manifest file.)", 0), 0u) << answer;
    EXPECT_TRUE(fs::exists(valueFile("k"))) << "the stored manifest still names it";
    // A crash now: the next process reads what is on disk.
    restartProcess();
    EXPECT_EQ(call("read", R"([["k"]])"), readAnswer("k", longValue));
  }
  ASSERT_EQ(call("write", R"([[["k","short"]]])"), "[null]");
  EXPECT_FALSE(fs::exists(valueFile("k"))) << "deleted once the manifest no longer names it";
}

TEST_F(KeyValueStoreTest, RetiredValueFileIsKeptWhenTheKeyGetsALongValueAgain) {
  ASSERT_EQ(call("write", oneEntry("k", repeat("a", 2000))), "[null]");
  const std::string again = repeat("b", 2000);
  // In one batch "k" turns short, which retires its value file, and then long again, which needs
  // the file. A deletion put off to the end of the batch must not take the new value with it.
  const std::string entries =
      json(list(list(list("k", "short"), list("k", again), list("other", "x"))));
  ASSERT_EQ(call("write", entries), "[null]");
  ASSERT_TRUE(fs::exists(valueFile("k")));
  // Empties the cache, which would otherwise answer even if the file held the wrong text.
  warnings_.post();
  EXPECT_EQ(call("read", R"([["k"]])"), readAnswer("k", again));
}

TEST_F(KeyValueStoreTest, HotReadsStayInMemory) {
  ASSERT_EQ(call("write", json(list(list(list("short", "1"), list("long", repeat("x", 5000)))))),
            "[null]");
  newStore();
  ASSERT_EQ(call("listKeys").size() > 0, true);  // set up: the manifest is read
  // Taken once the manifest has been read, so that later reads of files can be for values alone.
  const int reads = files_.calls(FileOperation::kReadFile);
  call("read", R"([["short"]])");
  EXPECT_EQ(files_.calls(FileOperation::kReadFile), reads) << "inline values touch no file";
  call("read", R"([["long"]])");
  call("read", R"([["long"]])");
  EXPECT_EQ(files_.calls(FileOperation::kReadFile), reads) << "written long values are cached";
  warnings_.post();
  call("read", R"([["long"]])");
  call("read", R"([["long"]])");
  // Two reads after the warning cost one file read: the first fills the cache again and the second
  // is served from it.
  EXPECT_EQ(files_.calls(FileOperation::kReadFile), reads + 1)
      << "read once after a memory warning";
}

TEST_F(KeyValueStoreTest, AnswersComeInRequestOrderFromManyThreads) {
  std::mutex mutex;
  std::vector<std::string> queued;
  std::vector<std::string> answered;  // only touched on the store queue
  KeyValueStore& kv = store();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run. The other names
    // outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
        std::lock_guard lock(mutex);  // queue in the order recorded
        queued.push_back(key);
        // The key is copied into the block, which may run after this round of the loop has ended.
        kv.methodQueue().async([&kv, &answered, key] {
          kv.invoke("write", list(list(list(key, key))), [&answered, key](Array answer) {
            EXPECT_EQ(json(answer), "[null]");
            answered.push_back(key);
          });
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The threads have been joined, so every write is queued by now. This empty block runs after
  // them, and once it returns `answered` is complete and no longer being changed.
  kv.methodQueue().sync([] {});
  EXPECT_EQ(answered, queued);
  // 4 threads with 50 different keys each.
  EXPECT_EQ(storedManifest().size(), 200u);
}

}  // namespace
}  // namespace strivora::datastore
