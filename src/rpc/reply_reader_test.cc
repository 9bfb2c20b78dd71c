#include "rpc/reply_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrenna {
namespace {

HttpResponse Response(long status, Error body_end = Error()) { return HttpResponse{status, "", std::move(body_end)}; }

std::string FinishError(ReplyReader& r, const HttpResponse& response) {
  Result<JsonDocument> doc = r.Finish(response);
  return doc.ok() ? std::string() : doc.error().text();
}

TEST(ReplyReader, DeclinesTheBodiesOfAuthAndRedirects) {
  struct Case {
    long status;
    const char* location;
    BodyNext want;
  } cases[] = {
      {200, "", BodyNext::kMore},         {401, "", BodyNext::kEnough},
      {302, "/next", BodyNext::kEnough},  {308, "/next", BodyNext::kEnough},
      {302, "", BodyNext::kMore},  // a redirect without a target is a reply like any other
      {500, "/next", BodyNext::kMore},
  };
  for (const Case& c : cases) {
    ReplyReader r;
    EXPECT_EQ(r.OnHead(HttpHead{c.status, c.location, 0}), c.want) << c.status << " " << c.location;
  }
}

TEST(ReplyReader, EnoughAtTheFirstValuesLastByte) {
  ReplyReader r;
  ASSERT_EQ(r.OnHead(HttpHead{200, "", 40}), BodyNext::kMore);
  EXPECT_EQ(r.OnBytes(R"( {"result":{"a":"}")"), BodyNext::kMore);
  EXPECT_EQ(r.OnBytes(R"(},"error":null)"), BodyNext::kMore);
  EXPECT_EQ(r.OnBytes(R"(} trailing)"), BodyNext::kEnough);
  Result<JsonDocument> doc = r.Finish(Response(200));
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  EXPECT_EQ(doc.value().root().Find("result")->Find("a")->str(), "}");
}

TEST(ReplyReader, SizeCap) {
  SharedHttpLimits().max_body_bytes = 16;
  ReplyReader unfinished;
  ReplyReader finished;
  SharedHttpLimits() = HttpLimits{};
  ASSERT_EQ(unfinished.OnHead(HttpHead{200, "", 0}), BodyNext::kMore);
  EXPECT_EQ(unfinished.OnBytes("{\"result\":\"abcd"), BodyNext::kMore);
  EXPECT_EQ(unfinished.OnBytes("efgh"), BodyNext::kEnough);
  EXPECT_EQ(FinishError(unfinished, Response(200)),
            "decode response (status 200): reply body exceeds 16 bytes before its first value ends");
  // A value that ended before the cap is whole, whatever follows it.
  ASSERT_EQ(finished.OnHead(HttpHead{200, "", 0}), BodyNext::kMore);
  EXPECT_EQ(finished.OnBytes("{\"result\":1"), BodyNext::kMore);
  EXPECT_EQ(finished.OnBytes("}   more bytes"), BodyNext::kEnough);
  EXPECT_EQ(FinishError(finished, Response(200)), "");
}

TEST(ReplyReader, BrokenTransferFailsOnlyBeforeTheValueEnds) {
  const Error reset = Error::Msg("Recv failure: Connection reset by peer");
  ReplyReader cut;
  ASSERT_EQ(cut.OnHead(HttpHead{200, "", 500}), BodyNext::kMore);
  ASSERT_EQ(cut.OnBytes("{\"result\":[1,2,"), BodyNext::kMore);
  EXPECT_EQ(FinishError(cut, Response(200, reset)),
            "decode response (status 200): Recv failure: Connection reset by peer");
  ReplyReader whole;
  ASSERT_EQ(whole.OnHead(HttpHead{200, "", 500}), BodyNext::kMore);
  ASSERT_EQ(whole.OnBytes("{\"result\":[1,2]}"), BodyNext::kEnough);
  EXPECT_EQ(FinishError(whole, Response(200, reset)), "");
}

// A reply large enough to be read on a helper thread, cut off right after
// its last byte came: whether the helper had reached the end when the break
// was reported must not decide the verdict.
TEST(ReplyReader, BrokenTransferAfterALargeWholeValueIsAlwaysASuccess) {
  const Error closed = Error::Msg("transfer closed with 100 bytes remaining to read");
  std::string items;
  while (items.size() < (size_t{8} << 20)) items += "\"00112233445566778899aabbccddeeff\",";
  const std::string whole = "{\"result\":[" + items + "1]}";
  const std::string cut = "{\"result\":[" + items;
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    ReplyReader r;
    ASSERT_EQ(r.OnHead(HttpHead{200, "", whole.size() + 100}), BodyNext::kMore);
    r.OnBytes(whole);
    Result<JsonDocument> doc = r.Finish(Response(200, closed));
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    EXPECT_EQ(doc.value().root().Find("result")->items().size(), items.size() / 35 + 1);
    ReplyReader short_one;
    ASSERT_EQ(short_one.OnHead(HttpHead{200, "", whole.size() + 100}), BodyNext::kMore);
    EXPECT_EQ(short_one.OnBytes(cut), BodyNext::kMore);
    EXPECT_EQ(FinishError(short_one, Response(200, closed)),
              "decode response (status 200): transfer closed with 100 bytes remaining to read");
  }
}

TEST(ReplyReader, ReaderErrorsCarryTheStatus) {
  ReplyReader html;
  ASSERT_EQ(html.OnHead(HttpHead{404, "", 0}), BodyNext::kMore);
  ASSERT_EQ(html.OnBytes("<html>"), BodyNext::kEnough);  // invalid from its first byte
  EXPECT_TRUE(FinishError(html, Response(404)).starts_with("decode response (status 404): ")) ;
  ReplyReader empty;
  ASSERT_EQ(empty.OnHead(HttpHead{200, "", 0}), BodyNext::kMore);
  EXPECT_TRUE(FinishError(empty, Response(200)).starts_with("decode response (status 200): "));
}

}  // namespace
}  // namespace tovrenna
