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
