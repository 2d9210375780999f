/*
 * Checks the scheme component without a browser: the decoding and mask helpers by table, the
 * naming of actions, and whole requests through StartProtocolRequest. The request tests give the
 * fixture's component its own scheme and fill its action list. A request finds the component by
 * that scheme and is offered to the actions in list order until one sets the handled flag.
 * Handlers leave their traces in local state and in the response, so order and output can both be
 * compared.
 */
#include "app/homepage/pluggable_protocol.h"

#include <gtest/gtest.h>

#include "app/homepage/start_provider.h"

namespace kelm {
namespace {

// In "a%%41" the first "%" is followed by "%4", not by two hexadecimal digits, so it stays and the
// scan goes on at the second one, giving "a%A".
TEST(PluggableProtocol, DecodeTable) {
  const struct { const char* in; const char* out; } kCases[] = {
      {"%41%42+c", "AB c"},
      {"plain", "plain"},
      {"%7Bid%7d", "{id}"},
      // Bad escapes stay as written, a trailing "%" never reads past the end.
      {"%", "%"},
      {"50%", "50%"},
      {"%4", "%4"},
      {"%zz1", "%zz1"},
      {"%4g", "%4g"},
      {"a%%41", "a%A"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DecodeURLComponent(c.in), c.out) << c.in;
}

TEST(PluggableProtocol, MaskTable) {
  const struct { const char* text; const char* mask; bool match; } kCases[] = {
      {"kelm://today/", "kelm://today/", true},
      {"KELM://TODAY/", "kelm://today/", true},
      {"kelm://today/styles.css", "kelm://today/", false},
      {"kelm://today/styles.css", "kelm://today/*", true},
      {"kelm://today/", "kelm://today/*", true},
      {"kelm://today/action/query/x", "kelm://today/action/*", true},
      {"kelm://today/a.gif", "kelm://today/?.gif", true},
      {"kelm://today/ab.gif", "kelm://today/?.gif", false},
      {"kelm://today/b.gif", "kelm://today/[abc].gif", true},
      {"kelm://today/B.gif", "kelm://today/[a-c].gif", true},
      {"kelm://today/d.gif", "kelm://today/[a-c].gif", false},
      {"kelm://today/d.gif", "kelm://today/[!a-c].gif", true},
      {"kelm://today/[x", "kelm://today/[x", true},  // a set without "]" is plain text
      {"", "*", true},
      {"", "?", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
}

TEST(PluggableProtocol, ActionNames) {
  TPluggableProtocol p;
  // Both references survive the later Add calls because the list holds its items by unique_ptr,
  // and growing it moves only the pointers.
  TProtocolAction& a = p.Actions.Add();
  TProtocolAction& b = p.Actions.Add();
  EXPECT_EQ(a.Name(), "ProtocoActionItem1");
  EXPECT_EQ(b.Name(), "ProtocoActionItem2");
  a.SetName("Page");
  // Renaming the first item freed number 1, so the third item takes it although 2 is still in use.
  EXPECT_EQ(p.Actions.Add().Name(), "ProtocoActionItem1");
  EXPECT_THROW(b.SetName("PAGE"), ProtocolError);
  a.SetName("PAGE");  // itself in another case: unchanged
  EXPECT_EQ(a.Name(), "Page");
}

struct Fixture : ::testing::Test {
  TPluggableProtocol p;
  std::vector<std::string> ran;
  void Add(const char* mask, const char* name, bool handles) {
    TProtocolAction& a = p.Actions.Add();
    a.Path = mask;
    // The text is written even when the action declines. The name is captured as a bare pointer,
    // so callers pass string literals.
    a.OnAction = [this, name, handles](TProtocolRequest& q, TProtocolResponse& r, bool& h) {
      ran.push_back(name);
      r.WriteText(std::string(name) + ":" + q.url);
      h = handles;
    };
  }
};

TEST_F(Fixture, FirstHandlingActionWins) {
  p.Protocol = "kelmtest";
  Add("kelmtest://x/*", "first", true);
  Add("kelmtest://x/*", "second", true);
  // The upper-case scheme still finds the component and matches the mask, but the handler sees the
  // URL in the case it was asked for.
  ProtocolAnswer a = StartProtocolRequest("KELMTEST://x/page");
  EXPECT_EQ(a.status, ProtocolAnswer::kOk);
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
  EXPECT_EQ(a.content, "first:KELMTEST://x/page");
  EXPECT_EQ(a.content_type, "text/html");
}

TEST_F(Fixture, DecliningActionPassesOn) {
  p.Protocol = "kelmtest";
  Add("kelmtest://x/*", "first", false);
  Add("kelmtest://x/*", "second", true);
  // What a declining action wrote stays in the response, so the second one's text follows it.
  EXPECT_EQ(StartProtocolRequest("kelmtest://x/%41%42+c").content, "first:kelmtest://x/AB csecond:kelmtest://x/AB c");
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Fixture, UnhandledOrOtherSchemeIsNotFound) {
  p.Protocol = "kelmtest";
  Add("kelmtest://x/", "page", true);
  EXPECT_EQ(StartProtocolRequest("kelmtest://x/other").status, ProtocolAnswer::kNotFound);
  EXPECT_EQ(StartProtocolRequest("nothing://x/").status, ProtocolAnswer::kNotFound);
  EXPECT_EQ(StartProtocolRequest("no colon").status, ProtocolAnswer::kNotFound);
}

TEST_F(Fixture, EmptyHandledResponseIsOk) {
  p.Protocol = "kelmtest";
  TProtocolAction& a = p.Actions.Add();
  a.Path = "*";
  a.OnAction = [](TProtocolRequest&, TProtocolResponse&, bool& h) { h = true; };
  ProtocolAnswer r = StartProtocolRequest("kelmtest://x/");
  // The handled flag decides the status; an empty body does not turn the answer into kNotFound.
  EXPECT_EQ(r.status, ProtocolAnswer::kOk);
  EXPECT_TRUE(r.content.empty());
}

TEST_F(Fixture, HandlerErrorsFailOrGoToOnError) {
  p.Protocol = "kelmtest";
  TProtocolAction& a = p.Actions.Add();
  a.Path = "*";
  a.OnAction = [](TProtocolRequest&, TProtocolResponse&, bool&) { throw ProtocolError("broken"); };
  ProtocolAnswer r = StartProtocolRequest("kelmtest://x/");
  EXPECT_EQ(r.status, ProtocolAnswer::kFailed);
  EXPECT_EQ(r.error, "broken");
  p.OnError = [](TProtocolRequest&, TProtocolResponse& resp, const std::exception& e, bool& h) {
    resp.WriteText(std::string("sorry: ") + e.what());
    h = true;
  };
  // The same handler throws again, but now OnError sets the flag and what it wrote becomes the
  // content.
  r = StartProtocolRequest("kelmtest://x/");
  EXPECT_EQ(r.status, ProtocolAnswer::kOk);
  EXPECT_EQ(r.content, "sorry: broken");
}

TEST_F(Fixture, ParamsFromTheQueryAndPost) {
  p.Protocol = "kelmtest";
  std::vector<std::string> params;
  TProtocolAction& a = p.Actions.Add();
  a.Path = "*";
  a.OnAction = [&](TProtocolRequest& q, TProtocolResponse&, bool& h) {
    params = q.Params;
    h = true;
  };
  // "b=%2541" becomes "b=%41" with the URL and "b=A" as a parameter. The body's "x+y" is decoded
  // just once, and its parameters follow those of the query.
  StartProtocolRequest("kelmtest://x/?a=1&b=%2541", 1, "c=x+y&d");
  // The URL is decoded once, its parameters once more.
  EXPECT_EQ(params, (std::vector<std::string>{"a=1", "b=A", "c=x y", "d"}));
}

TEST(ContentType, ByExtension) {
  EXPECT_EQ(ContentTypeForName("styles.css"), "text/css");
  EXPECT_EQ(ContentTypeForName("\\STYLES.CSS"), "text/css");
  EXPECT_EQ(ContentTypeForName("header.gif"), "image/gif");
  EXPECT_EQ(ContentTypeForName("noext"), "application/octet-stream");
}

}  // namespace
}  // namespace kelm
