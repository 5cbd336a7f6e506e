/*
 * Drives a running InspectorServer over loopback HTTP and checks the status, headers and JSON it
 * answers. A test first calls serve(), which opens a store over the fixture's process and starts a
 * server on it; get(), post() and valueOf() then talk to that server and send its token along.
 * Tests of the token and Host rules use client() directly, with headers of their own choice. Tests
 * of refused changes read the store back afterwards, since a refusal status alone would not show
 * that nothing was written.
 */
#include "host/inspector/inspector_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/base/json.h"
#include "tests/support/store_test_fixture.h"

namespace strivora::host {
namespace {

using platform::parseJson;
using platform::Value;

// Holds one store and one server for a test. Nothing is served until serve() runs, because the
// body limit differs between tests and is fixed when the server is made.
class InspectorServerTest : public datastore::testing::StoreTest {
 protected:
  void serve(InspectorOptions options = {}) {
    inspected_ = std::make_unique<OwnedInspectorStore>(process());
    // Has to come before any request: until the store exists, run() answers false and the API
    // would answer 503.
    inspected_->open();
    // The default port 0 takes any free port, so tests running at the same time do not collide.
    server_ = std::make_unique<InspectorServer>(*inspected_, options);
    auto started = server_->start();
    ASSERT_TRUE(started.ok()) << started.error();
  }
  ~InspectorServerTest() override {
    // The server goes first because it holds a reference to the store and its request threads use
    // it. The store then invalidates itself on the process's queue. server_ is null in a test that
    // never called serve().
    if (server_) server_->stop();
    server_.reset();
    inspected_.reset();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_connection_timeout(5);
    return c;
  }
  httplib::Headers withToken() const { return {{"X-Inspector-Token", server_->token()}}; }

  httplib::Result get(const std::string& path) { return client().Get(path, withToken()); }
  httplib::Result post(const std::string& path, const std::string& body) {
    return client().Post(path, withToken(), body, "application/json");
  }
  // The answer's JSON, or a failed expectation.
  static Value json(const httplib::Result& result) {
    // EXPECT and not ASSERT, since a function that returns a value cannot use a fatal assertion.
    // The null value returned on failure lets the caller's comparison fail too.
    EXPECT_TRUE(result) << "no answer";
    if (!result) return {};
    platform::ParsedJson parsed = parseJson(result->body);
    EXPECT_TRUE(parsed.ok()) << result->body;
    return parsed.ok() ? std::move(parsed).value() : platform::Value();
  }
  // The key goes as a query parameter, which the library percent-encodes. Parsing the answer and
  // writing it out again shows that it is JSON before it is compared; a key that is not stored
  // gives "value":null.
  std::string valueOf(const std::string& key) {
    return platform::toJson(json(client().Get("/api/value", {{"key", key}}, withToken())));
  }

  std::unique_ptr<OwnedInspectorStore> inspected_;
  std::unique_ptr<InspectorServer> server_;
};

TEST_F(InspectorServerTest, TheAddressIsOnLoopbackWithAFreshTokenOfAtLeast128Bits) {
  serve();
  const std::string token = server_->token();
  // 32 random bytes, written as two hexadecimal digits each, make 64 characters.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(server_->address(),
            "http://127.0.0.1:" + std::to_string(server_->port()) + "/#token=" + token);
  // Both servers run at once over the same process, so the second must draw a token of its own and
  // cannot get the port the first still holds.
  OwnedInspectorStore again(process());
  again.open();
  InspectorServer second(again);
  ASSERT_TRUE(second.start().ok());
  EXPECT_NE(second.token(), token);
  EXPECT_NE(second.port(), server_->port());
}

TEST_F(InspectorServerTest, ListensOnTheLoopbackAddressOnly) {
  serve();
  // All of 127/8 reaches this machine: a server on any address would answer here.
  httplib::Client other("127.0.0.2", server_->port());
  // Bounds the wait on a system that drops the connection attempt instead of refusing it.
  other.set_connection_timeout(2);
  EXPECT_FALSE(other.Get("/api/keys", withToken()));
  // Shows that the server is up, so the failure above comes from the address and not from a dead
  // server.
  EXPECT_TRUE(get("/api/keys"));
}

// The token goes in the header only: a query or a cookie, which a browser may
// show, log or send to another port, is worth nothing.
TEST_F(InspectorServerTest, TheApiAnswersOnlyWithTheTokenInItsHeaderAndOnlyToItsOwnHost) {
  serve();
  const std::string port = std::to_string(server_->port());
  const std::string token = server_->token();
  std::string wrong = token;
  // Changes one digit and keeps the length, so that the comparison itself must find the
  // difference; a token of another length is refused before it. A first digit 'a' becomes 'b', any
  // other becomes 'a'.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  struct Case {
    std::string what;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  // The expected statuses follow the order of checks in screen(): Host first, then method, then
  // token, and only then the route. So a foreign host is refused even the page, which needs no
  // token, and an unknown API path without a token gives 403, not 404. With the token, /api/clear
  // gives 404 because get() has no such route.
  const Case cases[] = {
      {"no token", "/api/keys", {}, 403},
      {"no token for a value", "/api/value?key=a", {}, 403},
      {"no token for the export", "/api/export", {}, 403},
      {"no token for the check", "/api/check", {}, 403},
      {"no token for the device", "/api/device", {}, 403},
      {"no token for an unknown API path", "/api/nothing", {}, 403},
      {"the page needs none", "/", {}, 200},
      {"the script needs none", "/app.js", {}, 200},
      {"the style needs none", "/app.css", {}, 200},
      {"wrong header", "/api/keys", {{"X-Inspector-Token", wrong}}, 403},
      {"short header", "/api/keys", {{"X-Inspector-Token", token.substr(0, 10)}}, 403},
      {"token in the query", "/api/keys?token=" + token, {}, 403},
      {"token in the header", "/api/keys", {{"X-Inspector-Token", token}}, 200},
      {"token in a cookie",
       "/api/keys",
       {{"Cookie", "strivora_inspector_" + port + "=" + token}},
       403},
      {"the page for a foreign host", "/", {{"Host", "evil.example:" + port}}, 403},
      {"localhost",
       "/api/keys",
       {{"X-Inspector-Token", token}, {"Host", "localhost:" + port}},
       200},
      {"LOCALHOST",
       "/api/keys",
       {{"X-Inspector-Token", token}, {"Host", "LOCALHOST:" + port}},
       200},
      {"rebinding host",
       "/api/keys",
       {{"X-Inspector-Token", token}, {"Host", "evil.example:" + port}},
       403},
      {"host without port",
       "/api/keys",
       {{"X-Inspector-Token", token}, {"Host", "127.0.0.1"}},
       403},
      {"other port", "/api/keys", {{"X-Inspector-Token", token}, {"Host", "localhost:1"}}, 403},
      {"changes are not GETs", "/api/clear", {{"X-Inspector-Token", token}}, 404},
  };
  for (const Case& c : cases) {
    httplib::Result result = client().Get(c.path, c.headers);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
    // A refusal must carry no part of the key list.
    if (c.status == 403) {
      EXPECT_EQ(result->body.find("\"keys\""), std::string::npos) << c.what;
    }
  }
}

// Routes are matched whole, with their method: no prefix, no other case, no
// change through a GET and no read through a POST.
TEST_F(InspectorServerTest, OnlyThePagesOwnRequestsAreAnsweredWithTheirOwnMethod) {
  serve();
  // Gives the store something to lose: had the DELETE or a misspelt clear taken effect, the last
  // check would find no value.
  ASSERT_EQ(post("/api/write", R"({"key":"a","value":"1"})")->status, 200);
  struct Case {
    std::string method;
    std::string path;
    int status;
  };
  // The 404s come from different places: screen() turns away PUT and DELETE, post() finds no entry
  // in its table, and get() returns false for a path it does not know. The body check in the loop
  // holds them to one text.
  const Case cases[] = {
      {"GET", "/api/keys", 200},     {"HEAD", "/", 200},           {"GET", "/api/keys/", 404},
      {"GET", "/API/KEYS", 404},     {"GET", "/api/keysx", 404},   {"GET", "/index.html", 404},
      {"GET", "/api/write", 404},    {"GET", "/api/import", 404},  {"POST", "/api/keys", 404},
      {"POST", "/api/export", 404},  {"POST", "/app.js", 404},     {"PUT", "/api/write", 404},
      {"DELETE", "/api/clear", 404}, {"POST", "/api/clearx", 404},
  };
  for (const Case& c : cases) {
    // Built by hand so that one loop can send any method, the client's own calls being one per
    // method.
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.headers = withToken();
    httplib::Result result = client().send(request);
    ASSERT_TRUE(result) << c.method << " " << c.path;
    EXPECT_EQ(result->status, c.status) << c.method << " " << c.path << ": " << result->body;
    if (c.status == 404) {
      EXPECT_EQ(result->body, R"({"error":"no such request"})") << c.method << " " << c.path;
    }
  }
  EXPECT_EQ(valueOf("a"), R"({"key":"a","value":"1"})");
}

TEST_F(InspectorServerTest, ChangesNeedTheTokenInAHeader) {
  serve();
  const std::string port = std::to_string(server_->port());
  const std::string body = R"({"key":"a","value":"1"})";
  // What a form or a cross-site request could carry: the query and a cookie.
  EXPECT_EQ(client().Post("/api/write?token=" + server_->token(), body, "application/json")->status,
            403);
  EXPECT_EQ(client().Post("/api/write", body, "application/json")->status, 403);
  httplib::Headers cookie{{"Cookie", "strivora_inspector_" + port + "=" + server_->token()}};
  // text/plain is a type that a browser sends across sites without asking the server first, so the
  // token check has to stop it.
  EXPECT_EQ(client().Post("/api/write", cookie, body, "text/plain")->status, 403);
  EXPECT_EQ(client().Post("/api/clear", cookie, "", "text/plain")->status, 403);
  EXPECT_EQ(valueOf("a"), R"({"key":"a","value":null})");
  // The same body with the header is written, so the refusals above were due to the token alone.
  EXPECT_EQ(post("/api/write", body)->status, 200);
  EXPECT_EQ(valueOf("a"), R"({"key":"a","value":"1"})");
}

TEST_F(InspectorServerTest, ThePageHoldsNoTokenSetsNoCookieAndAllowsItsOwnScriptsAndStylesOnly) {
  serve();
  httplib::Result page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_FALSE(page->has_header("Set-Cookie"));
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
  EXPECT_NE(policy.find("style-src 'self'"), std::string::npos);
  // Covers 'unsafe-inline' and 'unsafe-eval' alike, in whichever directive they might appear.
  EXPECT_EQ(policy.find("unsafe"), std::string::npos);
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  // The page is served to requests without a token, so a token in its text would be given to
  // whoever asks.
  EXPECT_EQ(page->body.find(server_->token()), std::string::npos);
  // No inline code the policy would have to allow.
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  // A style attribute counts as inline code, which style-src 'self' blocks.
  EXPECT_EQ(page->body.find("style="), std::string::npos);
  for (const char* asset : {"/app.js", "/app.css"}) {
    httplib::Result result = get(asset);
    ASSERT_TRUE(result) << asset;
    EXPECT_EQ(result->status, 200) << asset;
    EXPECT_FALSE(result->get_header_value("Content-Security-Policy").empty()) << asset;
    EXPECT_FALSE(result->has_header("Set-Cookie")) << asset;
  }
  EXPECT_FALSE(get("/api/keys")->has_header("Set-Cookie"));
}

// A body sent in chunks, of no declared length, is held to the same bound.
TEST_F(InspectorServerTest, ABodyOverTheBoundIsRefusedWithAClearErrorAndNothingWritten) {
  // With this limit the first body is 2024 bytes long and the second 926: 24 or 22 bytes before
  // the text, then 2000 or 900, then 2.
  serve({.port = 0, .limits = {.maxBodyBytes = 1000}});
  const std::string big = R"({"key":"big","value":")" + std::string(2000, 'x') + R"("})";
  const std::string small = R"({"key":"small","value":")" + std::string(900, 'x') + R"("})";
  // A content provider without a length makes the client send the body chunked. The offset is the
  // number of bytes sent so far, so the 926-byte body goes out as nine pieces of 100 and one of
  // 26.
  auto chunked = [&](const std::string& body) {
    return client().Post(
        "/api/write", withToken(),
        [&body](std::size_t offset, httplib::DataSink& sink) {
          if (offset < body.size()) {
            sink.write(body.data() + offset, std::min<std::size_t>(100, body.size() - offset));
          } else {
            sink.done();
          }
          return true;
        },
        "application/json");
  };
  // The two ways reach different checks: a declared length is refused from the headers alone,
  // while a chunked body shows its size only as it is read.
  for (bool inChunks : {false, true}) {
    httplib::Result result = inChunks ? chunked(big) : post("/api/write", big);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 413);
    EXPECT_NE(result->body.find("larger than the inspector takes (1000 bytes)"), std::string::npos)
        << result->body;
    // The rest of a refused body may still be on its way and would be taken for the next request
    // if the connection stayed open.
    EXPECT_EQ(result->get_header_value("Connection"), "close");
  }
  EXPECT_EQ(valueOf("big"), R"({"key":"big","value":null})");
  // A chunked body within the limit is taken, so it was the size and not the framing that was
  // refused above.
  EXPECT_EQ(chunked(small)->body, R"({"errors":[]})");
  EXPECT_EQ(valueOf("small"), R"({"key":"small","value":")" + std::string(900, 'x') + R"("})");
}

TEST_F(InspectorServerTest, KeysShowTheirSizeInUtf16UnitsAndWhereTheyLive) {
  serve();
  // The limit for staying inline is inclusive: 1024 units stay, 1025 go to a file. The second
  // value has 1024 characters too, but its emoji takes two units, giving 1023 + 2 = 1025. Counting
  // characters would therefore put it on the wrong side.
  const std::string atThreshold(1024, 'a');
  const std::string overThreshold(1023, 'a');  // and one character of two units
  ASSERT_EQ(post("/api/import", R"({"short":"é😀","inline":")" + atThreshold + R"(","file":")" +
                                    overThreshold + R"(😀"})")
                ->status,
            200);
  // Keys come back sorted, not in the order of the import. "short" is 1 + 2 = 3 units, though it
  // takes 6 bytes in UTF-8.
  EXPECT_EQ(platform::toJson(json(get("/api/keys"))),
            R"({"keys":[{"key":"file","size":1025,"inFile":true},)"
            R"({"key":"inline","size":1024,"inFile":false},)"
            R"({"key":"short","size":3,"inFile":false}]})");
  EXPECT_TRUE(datastore::testing::fs::exists(storeFolder()));
}

TEST_F(InspectorServerTest, EditsAreStoreOperationsWithTheStoresAnswers) {
  serve();
  // The value is text that happens to be JSON; it must come back as the same text and not as an
  // object.
  EXPECT_EQ(platform::toJson(json(post("/api/write", R"({"key":"k","value":"{\"a\":1}"})"))),
            R"({"errors":[]})");
  EXPECT_EQ(valueOf("k"), R"({"key":"k","value":"{\"a\":1}"})");
  // The store module sees the inspector's write: the same files, the same engine.
  EXPECT_EQ(call("read", R"([["k"]])"), R"([null,[["k","{\"a\":1}"]]])");
  // The store's own refusal comes back as its message.
  Value refused = json(post("/api/write", R"({"key":"","value":"x"})"));
  // What the store refuses is listed in "errors" with status 200; 400 is kept for a body of the
  // wrong shape.
  EXPECT_NE(platform::toJson(refused).find("Invalid key"), std::string::npos);

  ASSERT_EQ(post("/api/import", R"({"x":"1","y":"2"})")->status, 200);
  // An import adds to what is stored, so "k" from the earlier write remains.
  EXPECT_EQ(platform::toJson(json(get("/api/export"))), R"({"k":"{\"a\":1}","x":"1","y":"2"})");
  // Removing a key that is not stored is no error, and the other keys in the list are still
  // removed.
  EXPECT_EQ(platform::toJson(json(post("/api/remove", R"({"keys":["x","absent"]})"))),
            R"({"errors":[]})");
  EXPECT_EQ(platform::toJson(json(get("/api/export"))), R"({"k":"{\"a\":1}","y":"2"})");
  EXPECT_EQ(get("/api/export?download=1")->get_header_value("Content-Disposition"),
            "attachment; filename=\"store.json\"");
  EXPECT_EQ(platform::toJson(json(post("/api/clear", "{}"))), R"({"errors":[]})");
  EXPECT_EQ(platform::toJson(json(get("/api/export"))), "{}");
  EXPECT_EQ(platform::toJson(json(get("/api/check"))).find(R"("clean":true)") != std::string::npos,
            true);
}

TEST_F(InspectorServerTest, MalformedRequestsAreRefusedAndWriteNothing) {
  serve();
  struct Case {
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"/api/write", "not json"},
      {"/api/write", R"({"key":"a"})"},
      {"/api/write", R"({"key":"a","value":5})"},
      {"/api/write", R"(["a","b"])"},
      {"/api/remove", R"({"keys":"a"})"},
      {"/api/remove", R"({"keys":["a",1]})"},
      {"/api/import", R"({"a":"1","b":2})"},
      {"/api/import", R"([["a","1"]])"},
      {"/api/write", R"({"key":"a","value":"1","key":"b"})"},
      {"/api/write", R"({"key":"a","value":"1","\u0076alue":"2"})"},
      {"/api/import", R"({"a":"1","b":"2","a":"3"})"},
      {"/api/remove", R"({"keys":["a"],"keys":["b"]})"},
      {"/api/write", "{\"key\":\"a\",\"value\":\"\xff\"}"},
  };
  for (const Case& c : cases) {
    httplib::Result result = post(c.path, c.body);
    ASSERT_TRUE(result) << c.body;
    EXPECT_EQ(result->status, 400) << c.path << " " << c.body;
    EXPECT_NE(result->body.find("\"error\""), std::string::npos) << result->body;
  }
  // One look at the end is enough, since a write by any of the cases would leave a key here.
  EXPECT_EQ(platform::toJson(json(get("/api/export"))), "{}");
  EXPECT_EQ(get("/api/value")->status, 400);
}

}  // namespace
}  // namespace strivora::host
