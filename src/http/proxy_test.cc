/*
 * Checks how a proxy is picked for a request, from reading the environment to the final choice.
 * The matching and choosing tests pass their settings in as plain values, so the machine's own
 * proxy variables cannot affect them. The environment tests at the end change process-wide
 * variables, so they clear what they depend on before reading and unset what they set afterwards.
 */
#include "http/proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace tovrenna {
namespace {

// Uses EXPECT because gtest's ASSERT macros only work in functions returning void. A text that
// fails to parse marks the test failed and yields an empty ParsedURL.
ParsedURL Url(const char* text) {
  Result<ParsedURL> r = ParseURL(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? r.value() : ParsedURL();
}

TEST(NoProxyMatches, Table) {
  // A name entry covers the host and its subdomains, but only at a dot: "example.com" takes
  // a.example.com and not badexample.com. A port in the entry must equal the request's port, and
  // addresses compare by value, so fd00::2 equals its long spelling.
  struct Case {
    const char* list;
    const char* host;
    const char* port;
    bool want;
  } cases[] = {
      {"", "example.com", "80", false},
      {"*", "example.com", "80", true},
      {"example.com", "example.com", "80", true},
      {"example.com", "a.example.com", "80", true},
      {".example.com", "example.com", "80", true},
      {"*.example.com", "a.example.com", "80", true},
      {"example.com", "badexample.com", "80", false},
      {"EXAMPLE.COM", "example.com", "80", true},
      {" other.org , example.com ", "example.com", "80", true},
      {"example.com:8080", "example.com", "8080", true},
      {"example.com:8080", "example.com", "80", false},
      {"10.0.0.0/8", "10.1.2.3", "80", true},
      {"10.0.0.0/8", "11.1.2.3", "80", false},
      {"192.168.1.7", "192.168.1.7", "80", true},
      {"192.168.1.7", "192.168.1.8", "80", false},
      {"fd00::/8", "fd00::2", "80", true},
      {"[fd00::2]", "fd00::2", "80", true},
      {"[fd00::2]:443", "fd00::2", "80", false},
      {"fd00::2", "fd00:0:0:0:0:0:0:2", "80", true},
      {"10.0.0.0/8", "example.com", "80", false},
      {"10.0.0.0/x", "10.1.2.3", "80", false},
      {",,", "example.com", "80", false},
      {"localhost", "sub.localhost", "80", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoProxyMatches(c.list, c.host, c.port), c.want) << c.list << " / " << c.host;
  }
}

TEST(ChooseProxy, ByScheme) {
  // The fields are the http proxy, the https proxy and the no-proxy list, in that order.
  ProxyEnv env{"http://hp:3128", "https://sp", ""};
  Result<ProxyChoice> h = ChooseProxy(Url("http://node.example:9332/"), env);
  ASSERT_TRUE(h.ok());
  EXPECT_FALSE(h.value().direct);
  EXPECT_EQ(h.value().url, "http://hp:3128");
  // ParseURL keeps the scheme's case as written, so the choice itself has to ignore case.
  Result<ProxyChoice> s = ChooseProxy(Url("HTTPS://node.example/"), env);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value().url, "https://sp:443");
  // No fallback from one scheme's variable to the other's.
  Result<ProxyChoice> none = ChooseProxy(Url("https://node.example/"), ProxyEnv{"http://hp:1", "", ""});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().direct);
}

TEST(ChooseProxy, LoopbackAlwaysDirect) {
  ProxyEnv env{"http://hp:3128", "http://hp:3128", ""};
  for (const char* url : {"http://127.0.0.1:9332", "http://localhost:1/", "https://[::1]:8443/",
                          "http://127.0.0.5/", "http://LocalHost/", "http://[::ffff:127.0.0.1]/"}) {
    Result<ProxyChoice> r = ChooseProxy(Url(url), env);
    ASSERT_TRUE(r.ok()) << url;
    EXPECT_TRUE(r.value().direct) << url;
  }
  // Only the exact name localhost is forced direct; a subdomain of it still goes through the
  // proxy.
  Result<ProxyChoice> sub = ChooseProxy(Url("http://sub.localhost:1/"), env);
  ASSERT_TRUE(sub.ok());
  EXPECT_FALSE(sub.value().direct);
}

TEST(ChooseProxy, NoProxyUsesDefaultPortOfScheme) {
  // Neither URL names a port, so the scheme supplies it: https gives 443, which matches the entry,
  // while http gives 80, which does not.
  ProxyEnv env{"http://hp", "http://hp", "node.example:443"};
  Result<ProxyChoice> s = ChooseProxy(Url("https://node.example/"), env);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s.value().direct);
  Result<ProxyChoice> h = ChooseProxy(Url("http://node.example/"), env);
  ASSERT_TRUE(h.ok());
  EXPECT_FALSE(h.value().direct);
}

TEST(ChooseProxy, ProxyValueForms) {
  // A value without a scheme is taken as http, and a missing port is filled in by scheme.
  // Credentials are split from the URL and then decoded: "us%40r:p%3Ass" gives "us@r" and "p:ss",
  // and the escaped colon does not move the split.
  struct Case {
    const char* value;
    const char* url;
    const char* user;
    const char* pass;
  } cases[] = {
      {"hp:3128", "http://hp:3128", "", ""},
      {"127.0.0.1:3128", "http://127.0.0.1:3128", "", ""},
      {"http://hp", "http://hp:80", "", ""},
      {"HTTP://hp", "http://hp:80", "", ""},
      {"socks5h://sp", "socks5h://sp:1080", "", ""},
      {"http://us%40r:p%3Ass@hp:1/", "http://hp:1", "us@r", "p:ss"},
  };
  for (const Case& c : cases) {
    Result<ProxyChoice> r = ChooseProxy(Url("http://node.example/"), ProxyEnv{c.value, "", ""});
    ASSERT_TRUE(r.ok()) << c.value << ": " << r.error().text();
    EXPECT_EQ(r.value().url, c.url);
    EXPECT_EQ(r.value().has_credentials, *c.user != '\0');
    EXPECT_EQ(r.value().user, c.user);
    EXPECT_EQ(r.value().pass, c.pass);
  }
}

TEST(ChooseProxy, BadProxyValue) {
  struct Case {
    const char* value;
    const char* error;
  } cases[] = {
      {"ftp://hp", "invalid proxy URL \"ftp://hp\": unsupported proxy scheme \"ftp\""},
      {"http://u:secret@hp:x", "invalid proxy URL \"http://u:***@hp:x\": invalid port after host"},
      {"http:///", "invalid proxy URL \"http:///\": no host"},
      {"http://h p", "invalid proxy URL \"http://h p\": invalid space at offset 8"},
  };
  for (const Case& c : cases) {
    Result<ProxyChoice> r = ChooseProxy(Url("http://node.example/"), ProxyEnv{c.value, "", ""});
    ASSERT_FALSE(r.ok()) << c.value;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(ReadProxyEnv, UpperCaseFirstLowerCaseAccepted) {
  const char* names[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"};
  // Clears all six names first, so that settings inherited from the shell cannot decide the
  // result.
  for (const char* n : names) unsetenv(n);
  setenv("http_proxy", "lower-h", 1);
  setenv("https_proxy", "lower-s", 1);
  setenv("HTTPS_PROXY", "UPPER-S", 1);
  setenv("NO_PROXY", "", 1);  // empty counts as unset
  setenv("no_proxy", "lower-n", 1);
  ProxyEnv env = ReadProxyEnv();
  EXPECT_EQ(env.http_proxy, "lower-h");
  EXPECT_EQ(env.https_proxy, "UPPER-S");
  EXPECT_EQ(env.no_proxy, "lower-n");
  for (const char* n : names) unsetenv(n);
}

// Under CGI the upper-case name can be set by a web client's Proxy: header.
TEST(ReadProxyEnv, UpperCaseHttpProxyIgnoredUnderCgi) {
  // With the lower-case name unset, an empty result can only mean that HTTP_PROXY was ignored.
  unsetenv("http_proxy");
  setenv("HTTP_PROXY", "http://attacker.invalid:8080", 1);
  setenv("REQUEST_METHOD", "GET", 1);
  EXPECT_EQ(ReadProxyEnv().http_proxy, "");
  setenv("http_proxy", "lower-h", 1);
  EXPECT_EQ(ReadProxyEnv().http_proxy, "lower-h");
  // Both names are still set here, so removing REQUEST_METHOD alone brings the upper-case one back
  // into first place.
  unsetenv("REQUEST_METHOD");
  EXPECT_EQ(ReadProxyEnv().http_proxy, "http://attacker.invalid:8080");
  unsetenv("HTTP_PROXY");
  unsetenv("http_proxy");
}

}  // namespace
}  // namespace tovrenna
