#include "http/url.h"

#include <gtest/gtest.h>


namespace tovrenna {
namespace {

TEST(ParseURL, SplitsComponents) {
  Result<ParsedURL> r = ParseURL("HTTPS://u%40x:p%3Aw@[::1]:8443/a/b;c?q=1&r=/?#frag");
  ASSERT_TRUE(r.ok()) << r.error().text();
  const ParsedURL& u = r.value();
  EXPECT_EQ(u.scheme, "HTTPS");
  EXPECT_TRUE(u.has_authority);
  EXPECT_TRUE(u.has_userinfo);
  EXPECT_EQ(u.userinfo, "u%40x:p%3Aw");
  EXPECT_EQ(u.host, "[::1]");
  EXPECT_EQ(u.port, "8443");
  EXPECT_EQ(u.path, "/a/b;c");
  EXPECT_EQ(u.query, "q=1&r=/?");
  EXPECT_EQ(u.fragment, "frag");
  EXPECT_EQ(HostName(u), "::1");
  EXPECT_EQ(ComposeURL(u), "HTTPS://u%40x:p%3Aw@[::1]:8443/a/b;c?q=1&r=/?#frag");
  EXPECT_EQ(ComposeURL(u, true), "HTTPS://[::1]:8443/a/b;c?q=1&r=/?");
}

TEST(ParseURL, AcceptsAndWritesBackExactly) {
  // Empty and absent components differ and must survive a round trip.
  const char* cases[] = {
      "http://127.0.0.1:9332",     "http://h:1",        "http://h:/",      "http://h?",
      "http://h#",                 "http://@h/",        "localhost:9332",  "",
      "/only/a/path",              "//h/p",             "http://[v1.x]/",  "http://[fe80::1%25eth0]:1/",
      "http://a.b-c_d~e!$&'()*+,;=/p:@x",                 "mailto:a@b",      "x+y.z-w:rest",
  };
  for (const char* text : cases) {
    Result<ParsedURL> r = ParseURL(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().text();
    EXPECT_EQ(ComposeURL(r.value()), text);
  }
}

TEST(ParseURL, SchemeTakenFromHostColonPort) {
  Result<ParsedURL> r = ParseURL("localhost:9332");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().scheme, "localhost");
  EXPECT_FALSE(r.value().has_authority);
  EXPECT_EQ(r.value().path, "9332");
}

TEST(ParseURL, RejectsMalformed) {
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {"127.0.0.1:9332", "missing scheme: a relative URL may not have a colon in its first path segment"},
      {"http://h/%zz", "invalid percent-escape at offset 9"},
      {"http://h/%4", "invalid percent-escape at offset 9"},
      {"http://h/a b", "invalid space at offset 10"},
      {"http://h/\n", "invalid control character 0x0a at offset 9"},
      {std::string_view("http://h/\0", 10), "invalid control character 0x00 at offset 9"},
      {"http://h/\x7f", "invalid control character 0x7f at offset 9"},
      {"http://h/\xc3\xa9", "invalid non-ASCII byte 0xc3 at offset 9"},
      {"http://h:port/", "invalid port after host"},
      {"http://h:65536/", "port out of range (0 to 65535)"},
      {"http://h:99999999999999999999/", "port out of range (0 to 65535)"},
      {"http://h:1:2/", "invalid port after host"},
      {"http://[::1/", "missing ']' in host"},
      {"http://[::g]/", "invalid IPv6 address in host"},
      {"http://[fe80::1%25]/", "empty IPv6 zone in host"},
      {"http://a@b@c/", "invalid character '@' at offset 8"},
      {"http://h/[x]", "invalid character '[' at offset 9"},
      {"http://h/p?a=<b>", "invalid character '<' at offset 13"},
      {"http://h/p#a#b", "invalid character '#' at offset 12"},
      {"http://ho^st/", "invalid character '^' at offset 9"},
      {"http://[v1.x%25y]/", "invalid character '%' at offset 12"},  // RFC 3986 IPvFuture has no escapes
      {"http://[fe80::1%25e^]/", "invalid character '^' at offset 19"},
      // A password with a slash ends the authority early; the message must
      // not echo any of it.
      {"http://user:pa/ss@host/", "invalid port after host"},
  };
  for (const Case& c : cases) {
    Result<ParsedURL> r = ParseURL(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

TEST(ParseURL, PortLimits) {
  EXPECT_TRUE(ParseURL("http://h:65535/").ok());
  EXPECT_TRUE(ParseURL("http://h:0/").ok());
  EXPECT_TRUE(ParseURL("http://h:00080/").ok());
}

// RFC 3986 section 5.4, normal and abnormal examples.
TEST(ResolveReference, RFC3986Examples) {
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"g:h", "g:h"},           {"g", "http://a/b/c/g"},       {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},         {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},   {"./", "http://a/b/c/"},       {"..", "http://a/b/"},
      {"../", "http://a/b/"},   {"../g", "http://a/b/g"},      {"../..", "http://a/"},
      {"../../", "http://a/"},  {"../../g", "http://a/g"},     {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"}, {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"},    {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"}, {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
  };
  Result<ParsedURL> base = ParseURL("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  for (const Case& c : cases) {
    Result<ParsedURL> ref = ParseURL(c.ref);
    ASSERT_TRUE(ref.ok()) << c.ref;
    Result<ParsedURL> t = ResolveReference(base.value(), ref.value());
    ASSERT_TRUE(t.ok()) << c.ref;
    EXPECT_EQ(ComposeURL(t.value()), c.want) << c.ref;
  }
}

TEST(ResolveReference, ZonesAndEmptySegmentsSurvive) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"http://[fe80::1%25eth0]:1/a/b", "c", "http://[fe80::1%25eth0]:1/a/c"},
      {"http://h/a", "//[fe80::1%25lo]/x", "http://[fe80::1%25lo]/x"},
      {"http://h////", "x", "http://h////x"},
      {"http://h/a", ".///b", "http://h///b"},
      {"http://h/.//x", "?q", "http://h/.//x?q"},  // no path in the reference: none is changed
  };
  for (const Case& c : cases) {
    Result<ParsedURL> base = ParseURL(c.base);
    Result<ParsedURL> ref = ParseURL(c.ref);
    ASSERT_TRUE(base.ok() && ref.ok()) << c.base << " " << c.ref;
    Result<ParsedURL> t = ResolveReference(base.value(), ref.value());
    ASSERT_TRUE(t.ok()) << c.ref;
    EXPECT_EQ(ComposeURL(t.value()), c.want) << c.base << " " << c.ref;
  }
}

TEST(ResolveReference, AgainstServerURLWithoutPath) {
  Result<ParsedURL> base = ParseURL("http://127.0.0.1:9332");
  ASSERT_TRUE(base.ok());
  Result<ParsedURL> ref = ParseURL("next");
  ASSERT_TRUE(ref.ok());
  Result<ParsedURL> t = ResolveReference(base.value(), ref.value());
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(ComposeURL(t.value()), "http://127.0.0.1:9332/next");
}

TEST(MaskURLPassword, ReplacesOnlyThePassword) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"http://user:secret@127.0.0.1:9332/", "http://user:***@127.0.0.1:9332/"},
      {"https://u:p@h", "https://u:***@h"},
      {"http://u:p:q@h/x?y#z", "http://u:***@h/x?y#z"},
      {"http://a:b@c@h/", "http://a:***@h/"},  // unparseable, still masked
      {"//u:p@h", "//u:***@h"},
      {"http://user@h/", "http://user@h/"},
      {"http://user:@h/", "http://user:@h/"},
      {"http://h/path@x:y", "http://h/path@x:y"},
      {"http://127.0.0.1:9332", "http://127.0.0.1:9332"},
      {"localhost:9332", "localhost:9332"},
      {"alice:secret@127.0.0.1:9332", "alice:***@127.0.0.1:9332"},  // no scheme
      {"a:b@c/d@e", "a:***@c/d@e"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskURLPassword(c.url), c.want) << c.url;
    EXPECT_EQ(MaskURLPassword(MaskURLPassword(c.url)), c.want) << c.url;
  }
}

TEST(IsLoopbackHost, Table) {
  struct Case {
    const char* host;
    bool want;
  } cases[] = {
      {"localhost", true},   {"LOCALHOST", true},      {"localhost.", true},
      {"127.0.0.1", true},   {"127.255.1.2", true},    {"127.1", true},
      {"::1", true},         {"0:0:0:0:0:0:0:1", true}, {"::ffff:127.0.0.1", true},
      {"128.0.0.1", false},  {"10.0.0.1", false},      {"::2", false},
      {"sub.localhost", false}, {"localhost.example", false}, {"node.invalid", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.want) << c.host;
}

TEST(IsSameHostOrSubdomain, Table) {
  struct Case {
    const char* original;
    const char* host;
    bool want;
  } cases[] = {
      {"localhost", "localhost", true},       {"localhost", "sub.localhost", true},
      {"example.com", "a.b.example.com", true}, {"example.com", "badexample.com", false},
      {"example.com", "example.com.evil", false}, {"sub.example.com", "example.com", false},
      {"127.0.0.1", "localhost", false},      {"127.0.0.1", "127.0.0.1", true},
      {"0.0.1", "127.0.0.1", false},          {"::1", "::1", true},
      {"example.com", ".example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSameHostOrSubdomain(c.original, c.host), c.want) << c.original << " " << c.host;
  }
}

TEST(PercentDecode, DecodesEscapes) {
  EXPECT_EQ(PercentDecode("a%40b%3a%3Ac"), "a@b::c");
  EXPECT_EQ(PercentDecode("%"), "%");
  EXPECT_EQ(PercentDecode("%4"), "%4");
  EXPECT_EQ(PercentDecode("%00x"), std::string("\0x", 2));
}

}  // namespace
}  // namespace tovrenna
