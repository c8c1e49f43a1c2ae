// The route table, status codes and exact reply bodies, without sockets.
#include "routes.h"

#include <boost/json.hpp>
#include <ctime>
#include <fstream>

#include "backups.h"
#include "testenv.h"

namespace fs = std::filesystem;
using testenv::readText;
using testenv::writeText;

namespace {

constexpr int port = 8765;

Request req(const std::string& method, const std::string& target, const std::string& body = "") {
  Request r;
  r.method = method;
  r.target = target;
  r.headers = {{"host", "127.0.0.1:8765"}};
  r.body = body;
  return r;
}

// Fresh hooks on each call, with only the port set. A test that must see a quit builds its own
// hooks instead.
Response send(const Request& r) {
  RouteHooks hooks;
  hooks.port = port;
  return handle(r, hooks);
}

// Exact, case-sensitive name match that returns the first hit. A missing header and an empty value
// both come back as "".
std::string header(const Response& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "";
}

}  // namespace

// Each test gets `folder`, the data folder the routes read from and write to, from the fixture.
class Routes : public testenv::DataFolderTest {};

// The cases share one file. The fifth GET returns the fourth PUT's body byte for byte, spacing and
// é included, so the host stores the text and not a re-serialised copy. `settings` may be any
// non-null value: 2 passes, null and a missing member do not.
TEST_F(Routes, DataFileRoute) {
  struct Case {
    std::string method, body;
    int status;
    std::string reply;
  } cases[] = {
      {"GET", "", 200, "{\"db\":null}"},
      {"PUT", "{\"x\":1}", 400, "{\"error\":\"unexpected data shape\"}\n"},
      {"PUT", "{\"settings\":null}", 400, "{\"error\":\"unexpected data shape\"}\n"},
      {"PUT", "{\"settings\":{}, \"b\":\"é\"}", 200, "{\"ok\":true}\n"},
      {"GET", "", 200, "{\"db\":{\"settings\":{}, \"b\":\"é\"}}"},
      {"POST", "{\"settings\":2}", 200, "{\"ok\":true}\n"},
      {"DELETE", "", 405, ""},
      {"PATCH", "{\"settings\":3}", 405, ""},
  };
  for (const auto& c : cases) {
    Response r = send(req(c.method, "/api/db", c.body));
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.body;
    EXPECT_EQ(r.text(), c.reply) << c.method << " " << c.body;
  }
  // The last write that succeeded was the POST; the 405 answers to DELETE and PATCH left the file
  // alone.
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":2}");
}

// GET pastes the file's bytes between `{"db":` and `}` without parsing them, so broken text comes
// back unchanged and the page is the one that sees it fail.
TEST_F(Routes, GetWrapsAnUnparsableFileAsItIs) {
  writeText(folder / "db.json", "not json{");
  Response r = send(req("GET", "/api/db"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.text(), "{\"db\":not json{}");
  EXPECT_EQ(header(r, "Cache-Control"), "no-store");
  EXPECT_EQ(header(r, "Content-Type"), "application/json");
}

// What cannot be sent from the disk is answered as a read of it would be.
TEST_F(Routes, GetWithAFolderInPlaceOfTheDataFileIsAnError) {
  // A directory where the data file should be makes the read fail, and the 500 body carries the
  // full path and the system's message.
  fs::create_directory(folder / "db.json");
  Response r = send(req("GET", "/api/db"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.text(), "{\"error\":\"read " + (folder / "db.json").string() + ": is a directory\"}\n");
}

// Only the flag marks the body as too large, and the body is empty here. The route still answers
// 400 before it writes anything.
TEST_F(Routes, OversizedWriteIsRefusedAndWritesNothing) {
  Request r = req("PUT", "/api/db");
  r.bodyTooLarge = true;
  Response out = send(r);
  EXPECT_EQ(out.status, 400);
  EXPECT_FALSE(fs::exists(folder / "db.json"));
}

// readData falls back to the current folder when its arguments are unparsable or null. A folder
// without db.json gives `null`. Call names are case-sensitive ("ReadData" is 404), a name with
// "../" is refused before any file is touched, ping also answers POST, and calls answer GET with
// 405.
TEST_F(Routes, CallsAnswerResultOrErrorWithTheRightStatus) {
  writeText(folder / "db.json", "{\"settings\":{}}");
  writeText(folder / "backups" / "db-2025-03-04.json", "old");
  struct Case {
    std::string method, target, body;
    int status;
    std::string reply;
  } cases[] = {
      {"POST", "/api/readData", "{}", 200, "{\"result\":\"{\\\"settings\\\":{}}\"}\n"},
      {"POST", "/api/readData", "not json", 200, "{\"result\":\"{\\\"settings\\\":{}}\"}\n"},
      {"POST", "/api/readData", "null", 200, "{\"result\":\"{\\\"settings\\\":{}}\"}\n"},
      {"POST", "/api/readData", "{\"folder\":\"" + (folder / "none").string() + "\"}", 200,
       "{\"result\":null}\n"},
      {"POST", "/api/readBackup", "{\"name\":\"db-2025-03-04.json\"}", 200, "{\"result\":\"old\"}\n"},
      {"POST", "/api/readBackup", "{\"name\":\"db-../../x.json\"}", 400, "{\"error\":\"bad backup name\"}\n"},
      {"POST", "/api/listBackups", "{\"folder\":\"" + (folder / "none").string() + "\"}", 200,
       "{\"result\":[]}\n"},
      {"POST", "/api/checkFolder", "{\"path\":\"" + (folder / "none").string() + "\"}", 200,
       "{\"result\":{\"exists\":false}}\n"},
      {"POST", "/api/checkFolder", "{\"path\":\"" + folder.string() + "\"}", 200,
       "{\"result\":{\"data\":\"{\\\"settings\\\":{}}\",\"exists\":true}}\n"},
      {"POST", "/api/snapshot", "{\"folder\":\"" + (folder / "none").string() + "\"}", 200,
       "{\"result\":null}\n"},
      {"POST", "/api/writeData", "{\"data\":5}", 400, "{\"error\":\"unexpected data shape\"}\n"},
      {"POST", "/api/nothing", "{}", 404, "{\"error\":\"not found\"}\n"},
      {"POST", "/api/", "{}", 404, "{\"error\":\"not found\"}\n"},
      {"POST", "/api/ReadData", "{}", 404, "{\"error\":\"not found\"}\n"},
      {"POST", "/api/setFolder", "{}", 400, "{\"error\":\"no folder given\"}\n"},
      {"GET", "/api/readData", "", 405, ""},
      {"POST", "/api/ping", "", 200, "invoicing"},
      {"GET", "/api/quit", "", 405, ""},
  };
  for (const auto& c : cases) {
    Response r = send(req(c.method, c.target, c.body));
    EXPECT_EQ(r.status, c.status) << c.target << " " << c.body;
    EXPECT_EQ(r.body, c.reply) << c.target << " " << c.body;
  }
}

// A backup that is not there is a 400, not a 404, and the error text names the file that was asked
// for.
TEST_F(Routes, MissingBackupIsA400WithTheSystemText) {
  Response r = send(req("POST", "/api/readBackup", "{\"name\":\"db-2001-01-01.json\"}"));
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("db-2001-01-01.json"), std::string::npos);
}

// The data is 3 × callBodyLimit plus about twenty bytes of JSON. That is well past the call limit,
// yet writeData saves it because that route gets dbBodyLimit, as the table at the end of this test
// shows.
TEST_F(Routes, CallBodiesHaveTheLimitOfWhatTheyCarry) {
  // A business kept in its own folder travels whole in "writeData": past the small call limit
  // it still saves.
  std::string data = "{\"settings\":{},\"pad\":\"" + std::string(3 * callBodyLimit, 'x') + "\"}";
  boost::json::object args;
  args["folder"] = (folder / "biz").string();
  args["data"] = data;
  Response big = send(req("POST", "/api/writeData", boost::json::serialize(args)));
  EXPECT_EQ(big.text(), "{\"result\":true}\n");
  EXPECT_EQ(readText(folder / "biz" / "db.json"), data);

  // Over its limit, a call runs without arguments: writeData then has no data and writes nothing.
  Request over = req("POST", "/api/writeData", boost::json::serialize(args));
  over.bodyTooLarge = true;
  Response refused = send(over);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "{\"error\":\"unexpected data shape\"}\n");
  EXPECT_FALSE(fs::exists(folder / "db.json"));

  // Other calls keep the small limit: checkFolder without its path looks in the current folder.
  boost::json::object check;
  check["path"] = folder.string();
  check["pad"] = std::string(callBodyLimit, 'x');
  writeText(folder / "db.json", "{\"settings\":{}}");
  EXPECT_EQ(send(req("POST", "/api/checkFolder", boost::json::serialize(check))).body,
            "{\"result\":{\"exists\":false}}\n");

  struct Case {
    const char* target;
    size_t limit;
  } cases[] = {
      {"/api/db", dbBodyLimit},          {"/api/db?base=x", dbBodyLimit},   {"/api/writeData", dbBodyLimit},
      {"/api/readData", dbBodyLimit},    {"/api/%77riteData", dbBodyLimit}, {"/api/snapshot", callBodyLimit},
      {"/api/setFolder", callBodyLimit}, {"/api/writedata", callBodyLimit}, {"/", callBodyLimit},
  };
  // The limit follows the decoded path: "%77riteData" decodes to writeData and gets the large
  // limit. The query string is ignored, and "writedata" in lower case falls to the call limit.
  for (const auto& c : cases) EXPECT_EQ(bodyLimitFor(c.target), c.limit) << c.target;
}

TEST_F(Routes, ReadDataAnswersNullForAFileOverTheWriteLimit) {
  fs::create_directories(folder / "huge");
  std::ofstream(folder / "huge" / "db.json").close();
  fs::resize_file(folder / "huge" / "db.json", dbBodyLimit + 1);  // sparse: nothing is written
  boost::json::object args;
  args["folder"] = (folder / "huge").string();
  EXPECT_EQ(send(req("POST", "/api/readData", boost::json::serialize(args))).body, "{\"result\":null}\n");
  fs::resize_file(folder / "huge" / "db.json", 4);
  EXPECT_EQ(send(req("POST", "/api/readData", boost::json::serialize(args))).body,
            "{\"result\":\"\\u0000\\u0000\\u0000\\u0000\"}\n");
}

// Targets are percent-decoded once before routing. "%2564b" becomes the call name "%64b" and gets
// 404, not the data route. "/%61pi/db" is gated as an API path and gets 403. Bad escapes, a
// decoded NUL and a decoded newline each get 400.
TEST_F(Routes, TargetsAreDecodedOnceBeforeRouting) {
  writeText(folder / "db.json", "{\"settings\":1}");
  struct Case {
    std::string target;
    std::vector<std::pair<std::string, std::string>> extra;
    int status;
  } cases[] = {
      {"/api/%64b", {}, 200},                                   // the data route, decoded
      {"/api/%2564b", {}, 404},                                 // decoded once only: the call "%64b"
      {"/%61pi/db", {{"origin", "http://evil.example"}}, 403},  // an encoded API path is checked as one
      {"/api/%zzb", {}, 400},
      {"/api/db%", {}, 400},
      {"/api/db%00.json", {}, 400},
      {"/%0a", {}, 400},
  };
  for (const auto& c : cases) {
    // The "%25" case is posted because after one decoding it names a call, and calls answer GET
    // with 405, which would hide the 404 under test.
    Request r = req(c.target.find("%25") != std::string::npos ? "POST" : "GET", c.target);
    for (auto& h : c.extra) r.headers.push_back(h);
    Response out = send(r);
    EXPECT_EQ(out.status, c.status) << c.target;
    if (c.status == 400) EXPECT_EQ(out.body, "{\"error\":\"bad request target\"}\n");
  }
  EXPECT_EQ(send(req("GET", "/api/%64b")).text(), "{\"db\":{\"settings\":1}}");
}

// writeData with a folder argument writes there and not into `folder`, and snapshot copies that
// folder's file into its own backups.
TEST_F(Routes, WriteDataInAnotherFolderAndSnapshotThere) {
  fs::path other = folder / "biz";
  boost::json::object args;
  args["folder"] = other.string();
  args["data"] = "{\"settings\":{\"a\":1}}";
  EXPECT_EQ(send(req("POST", "/api/writeData", boost::json::serialize(args))).body, "{\"result\":true}\n");
  EXPECT_EQ(readText(other / "db.json"), "{\"settings\":{\"a\":1}}");

  boost::json::object snap;
  snap["folder"] = other.string();
  snap["label"] = "before restore!";
  Response r = send(req("POST", "/api/snapshot", boost::json::serialize(snap)));
  ASSERT_EQ(r.status, 200);
  auto name = std::string(boost::json::parse(r.body).at("result").as_string());
  // The name starts with the day's backup name up to its date plus "-". For "db-2025-03-04.json"
  // those first 13 characters are "db-2025-03-04". The label "before restore!" is cut down to
  // "beforerestore".
  EXPECT_EQ(name.substr(0, 14), dailyBackupName(std::time(nullptr)).substr(0, 13) + "-");
  EXPECT_NE(name.find("-beforerestore-"), std::string::npos);
  EXPECT_EQ(readText(other / "backups" / name), "{\"settings\":{\"a\":1}}");
}

// A write's `base` must equal the file's meta.rev once decoded ("a%20b" is "a b") and may sit
// among other query parameters. Otherwise the answer is 409 and the file is untouched.
TEST_F(Routes, ConflictingWritesAnswer409AndLoseNothing) {
  writeText(folder / "db.json", "{\"settings\":{},\"meta\":{\"rev\":\"a b\"}}");
  Response stale = send(req("PUT", "/api/db?base=old", "{\"settings\":1}"));
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body, "{\"error\":\"conflict\"}\n");
  EXPECT_EQ(send(req("PUT", "/api/db?x=1&base=a%20b", "{\"settings\":2}")).status, 200);
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":2}");

  // The close-time save cannot merge: its content is kept as a backup instead.
  Response beacon = send(req("POST", "/api/db?base=a%20b", "{\"settings\":\"closing\"}"));
  EXPECT_EQ(beacon.status, 409);
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":2}");
  bool kept = false;
  // `kept` is reassigned for each "-unsaved-" file, so with a single such file it says whether
  // that file holds the posted text.
  for (auto& e : fs::directory_iterator(folder / "backups"))
    if (e.path().filename().string().find("-unsaved-") != std::string::npos)
      kept = readText(e.path()) == "{\"settings\":\"closing\"}";
  EXPECT_TRUE(kept);

  boost::json::object args;
  args["data"] = "{\"settings\":3}";
  args["base"] = "nope";
  EXPECT_EQ(send(req("POST", "/api/writeData", boost::json::serialize(args))).status, 409);
  args["base"] = "";
  EXPECT_EQ(send(req("POST", "/api/writeData", boost::json::serialize(args))).status,
            200);  // file has no rev
  EXPECT_EQ(readText(folder / "db.json"), "{\"settings\":3}");
}

// The query string is ignored when a page file is looked up. Files under /tests are not served.
TEST_F(Routes, PageFilesAreServedWithoutCaching) {
  Response index = send(req("GET", "/"));
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("<html"), std::string::npos);
  EXPECT_EQ(header(index, "Cache-Control"), "no-store");
  EXPECT_EQ(header(index, "Content-Type"), "text/html; charset=utf-8");
  Response script = send(req("GET", "/js/foundation/state.js?v=1"));
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(header(script, "Content-Type"), "text/javascript; charset=utf-8");
  Response missing = send(req("GET", "/nothing.js"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(header(missing, "Cache-Control"), "no-store");
  EXPECT_EQ(send(req("GET", "/tests/util.test.mjs")).status, 404);  // tests are not shipped
}

// The framing headers are sent on a 404 as well as on files that exist.
TEST_F(Routes, NoOtherSiteMayFrameThePage) {
  for (const std::string target : {"/", "/app.js", "/nothing.js"}) {
    Response r = send(req("GET", target));
    EXPECT_EQ(header(r, "Content-Security-Policy"), "frame-ancestors 'none'") << target;
    EXPECT_EQ(header(r, "X-Frame-Options"), "DENY") << target;
  }
}

// Every request carries {"settings":null}, so a 400 shows that the origin gate was passed and the
// shape check was reached. Localhost host names pass. A "same-site" fetch is refused even for GET,
// and a request without a host header is refused even for ping.
TEST_F(Routes, OnlyThePageItselfMayUseTheHost) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string method, target;
    int status;
  } cases[] = {
      {{{"host", "127.0.0.1:8765"}}, "POST", "/api/db", 400},  // no Origin: the host's own client
      {{{"host", "localhost:8765"}, {"origin", "http://localhost:8765"}}, "POST", "/api/db", 400},
      {{{"host", "127.0.0.1:8765"}, {"origin", "http://127.0.0.1:8765"}, {"sec-fetch-site", "same-origin"}},
       "POST",
       "/api/db",
       400},
      {{{"host", "127.0.0.1:8765"}, {"origin", "http://evil.example"}}, "POST", "/api/db", 403},
      {{{"host", "127.0.0.1:8765"}, {"origin", "null"}}, "POST", "/api/db", 403},
      {{{"host", "127.0.0.1:8765"}, {"origin", "http://127.0.0.1:9999"}}, "POST", "/api/db", 403},
      {{{"host", "127.0.0.1:8765"}, {"sec-fetch-site", "cross-site"}}, "POST", "/api/db", 403},
      {{{"host", "127.0.0.1:8765"}, {"sec-fetch-site", "same-site"}}, "GET", "/api/db", 403},
      {{{"host", "evil.example:8765"}}, "GET", "/api/db", 403},
      {{{"host", "evil.example:8765"}}, "GET", "/", 403},
      {{{"host", "127.0.0.1:1234"}}, "GET", "/", 403},
      {{}, "GET", "/api/ping", 403},
  };
  for (const auto& c : cases) {
    Request r = req(c.method, c.target, "{\"settings\":null}");
    r.headers = c.headers;
    Response out = send(r);
    // The label is the second header's value, or the only header's value, or "" when there are
    // none.
    EXPECT_EQ(out.status, c.status) << c.target << " "
                                    << (c.headers.size() > 1 ? c.headers[1].second
                                        : c.headers.empty()  ? ""
                                                             : c.headers[0].second);
    if (c.status == 403) EXPECT_EQ(out.body, "{\"error\":\"forbidden\"}\n");
  }
  // A refused write never reaches the disk.
  Request evil = req("PUT", "/api/db", "{\"settings\":{}}");
  evil.headers.push_back({"origin", "http://evil.example"});
  EXPECT_EQ(send(evil).status, 403);
  EXPECT_FALSE(fs::exists(folder / "db.json"));
}

// Only a POSTed quit calls onQuit, and it calls it once. A GET gets 405 and never reaches the
// hook.
TEST_F(Routes, OnlyAPostedQuitEndsTheHost) {
  int quits = 0;
  RouteHooks hooks;
  hooks.port = port;
  hooks.onQuit = [&] { ++quits; };
  EXPECT_EQ(handle(req("GET", "/api/quit"), hooks).status, 405);
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(handle(req("POST", "/api/quit"), hooks).body, "bye");
  EXPECT_EQ(quits, 1);
}

// Text the page could never read back must not replace a data file, whichever way it arrives:
// the file on disk stays as it was, and no close-time save is kept from it either.
TEST_F(Routes, DataThatIsNotValidUtf8IsRefusedAndWritesNothing) {
  // The valid cases sit on the edges of UTF-8: "\xED\x9F\xBF" is U+D7FF, the last code point
  // before the surrogates, and "\xF4\x8F\xBF\xBF" is U+10FFFF. The invalid ones cover truncation,
  // overlong forms (C0 AF stands for '/'), surrogates, values past U+10FFFF, and stray or cut-off
  // bytes.
  struct Case {
    const char* label;
    std::string text;  // what goes between the quotes of a string member
    bool valid;
  } cases[] = {
      {"two bytes", "\xC3\xA9", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9D\x84\x9E", true},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"truncated two", "\xC3", false},
      {"truncated three", "\xE2\x82", false},
      {"truncated four", "\xF0\x9D\x84", false},
      {"overlong slash in two", "\xC0\xAF", false},
      {"overlong in three", "\xE0\x80\xAF", false},
      {"overlong in four", "\xF0\x80\x80\xAF", false},
      {"high surrogate", "\xED\xA0\x80", false},
      {"low surrogate", "\xED\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"stray continuation", "a\x80z", false},
      {"lead byte then ASCII", "\xE2z", false},
      {"FF", "\xFF", false},
  };
  const std::string before = "{\"settings\":{},\"meta\":{\"rev\":\"r0\"}}";
  fs::path other = folder / "biz";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    writeText(folder / "db.json", before);
    writeText(other / "db.json", before);
    const std::string inValue = "{\"settings\":{},\"b\":\"" + c.text + "\"}";
    const std::string inKey = "{\"settings\":{},\"" + c.text + "\":1}";
    const std::string refused = "{\"error\":\"the data is not valid UTF-8 text\"}\n";

    Response put = send(req("PUT", "/api/db", inValue));
    EXPECT_EQ(put.status, c.valid ? 200 : 400);
    EXPECT_EQ(readText(folder / "db.json"), c.valid ? inValue : before);
    // The POST with base "other" does not match the file's rev "r0". For valid text it would be
    // kept in backups, so an absent backups folder shows the UTF-8 check comes first.
    if (!c.valid) {
      EXPECT_EQ(put.body, refused);
      // A closing window's save that meets another computer's is kept beside the file; broken
      // text is refused before that.
      Response closing = send(req("POST", "/api/db?base=other", inKey));
      EXPECT_EQ(closing.status, 400);
      EXPECT_EQ(closing.body, refused);
      EXPECT_FALSE(fs::exists(folder / "backups"));
    }

    // The file is reset because a valid PUT above replaced it, and the bad text now goes in a
    // member name instead of a value.
    writeText(folder / "db.json", before);
    boost::json::object args;
    args["data"] = inKey;
    Response call = send(req("POST", "/api/writeData", boost::json::serialize(args)));
    EXPECT_EQ(call.status, c.valid ? 200 : 400);
    EXPECT_EQ(readText(folder / "db.json"), c.valid ? inKey : before);
    if (!c.valid) EXPECT_EQ(call.body, refused);

    // The call as the route hands it on, with the data already parsed into a string.
    args["folder"] = other.string();
    args["data"] = inValue;
    // `apiCall` is called directly so that the check is proven to apply after the route's own
    // parsing, to data that is already a string.
    auto direct = apiCall("writeData", args);
    EXPECT_EQ(direct.error.has_value(), !c.valid);
    if (direct.error) EXPECT_EQ(direct.error->text, "the data is not valid UTF-8 text");
    EXPECT_EQ(readText(other / "db.json"), c.valid ? inValue : before);
    // The backups are cleared so that the next case's check for an absent backups folder starts
    // from nothing.
    fs::remove_all(folder / "backups");
    fs::remove_all(other / "backups");
  }
}
