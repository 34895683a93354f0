#include "net/proxy_rules.h"

#include <gtest/gtest.h>

namespace net {
namespace {

std::string NameOrNone(const ProxyServer& server) { return server.Empty() ? "" : server.Name(); }

TEST(ProxyRules, ParseProxyUrlTakesHttpProxiesOnly) {
  struct Case {
    const char* value;
    std::string host;
    int port;
    std::string user, password;
  };
  const Case cases[] = {
      {"http://proxy.lan:3128/", "proxy.lan", 3128, "", ""},
      {"HTTP://proxy.lan:3128", "proxy.lan", 3128, "", ""},
      {"proxy.lan:8080", "proxy.lan", 8080, "", ""},
      {"proxy.lan", "proxy.lan", 1080, "", ""},
      {"http://proxy.lan", "proxy.lan", 1080, "", ""},
      {" http://proxy.lan:3128 ", "proxy.lan", 3128, "", ""},
      {"http://me%40uni.edu:p%3Ass@proxy.lan:3128", "proxy.lan", 3128, "me@uni.edu", "p:ss"},
      {"http://me@proxy.lan:3128", "proxy.lan", 3128, "me", ""},
      {"http://[::1]:3128", "::1", 3128, "", ""},
      {"[fe80::1]", "fe80::1", 1080, "", ""},
  };
  for (const Case& c : cases) {
    std::optional<ProxyServer> server = ParseProxyUrl(c.value);
    ASSERT_TRUE(server) << c.value;
    EXPECT_EQ(server->host, c.host) << c.value;
    EXPECT_EQ(server->port, c.port) << c.value;
    EXPECT_EQ(server->user, c.user) << c.value;
    EXPECT_EQ(server->password, c.password) << c.value;
  }
  // Zero, too large, not numeric or empty ports; proxies we cannot speak to; broken hosts, brackets and escapes.
  const char* const rejected[] = {
      "http://proxy.lan:0", "http://proxy.lan:65536", "http://proxy.lan:80a", "http://proxy.lan:",
      "https://proxy.lan:3128", "socks5://proxy.lan:1080", "socks5h://proxy.lan", "http://", "", "http://::1:3128",
      "http://[::1", "http://pro xy:3128", "http://a%zz@proxy.lan",
  };
  for (const char* value : rejected) EXPECT_FALSE(ParseProxyUrl(value)) << value;
  EXPECT_EQ(ParseProxyUrl("http://[::1]:3128")->Name(), "[::1]:3128");
  EXPECT_EQ(ParseProxyUrl("u:p@proxy.lan:3128")->Name(), "proxy.lan:3128");
}

TEST(ProxyRules, EnvironmentFollowsCurlsPrecedence) {
  struct Case {
    const char* label;
    ProxyEnvironment env;
    const char* scheme;
    const char* host;
    std::string expected;  // Name() or "" for none
  };
  const Case cases[] = {
      {"http_proxy for http", {.http_proxy = "h:1"}, "http", "a.com", "h:1"},
      {"HTTP_PROXY ignored", {.HTTP_PROXY = "H:1"}, "http", "a.com", ""},
      {"HTTP_PROXY ignored, all_proxy used", {.HTTP_PROXY = "H:1", .all_proxy = "all:3"}, "http", "a.com", "all:3"},
      {"https lower wins", {.https_proxy = "s:2", .HTTPS_PROXY = "S:2"}, "https", "a.com", "s:2"},
      {"HTTPS_PROXY used", {.HTTPS_PROXY = "S:2"}, "https", "a.com", "S:2"},
      {"https ignores http_proxy", {.http_proxy = "h:1"}, "https", "a.com", ""},
      {"all_proxy fallback", {.all_proxy = "all:3", .ALL_PROXY = "ALL:3"}, "https", "a.com", "all:3"},
      {"ALL_PROXY fallback", {.ALL_PROXY = "ALL:3"}, "http", "a.com", "ALL:3"},
      {"scheme any case", {.http_proxy = "h:1"}, "HTTP", "a.com", "h:1"},
      {"empty value = none", {.http_proxy = ""}, "http", "a.com", ""},
      {"empty counts as unset", {.https_proxy = "", .HTTPS_PROXY = "S:2"}, "https", "a.com", "S:2"},
      {"unparsable = none, no fallback", {.https_proxy = "socks5://s:2", .all_proxy = "all:3"}, "https", "a.com", ""},
      {"no_proxy bypass", {.http_proxy = "h:1", .no_proxy = "a.com"}, "http", "x.a.com", ""},
      {"no_proxy other host", {.http_proxy = "h:1", .no_proxy = "a.com"}, "http", "b.com", "h:1"},
      {"no_proxy wins over NO_PROXY", {.http_proxy = "h:1", .no_proxy = "b.com", .NO_PROXY = "a.com"}, "http", "a.com",
       "h:1"},
      {"NO_PROXY used", {.http_proxy = "h:1", .NO_PROXY = "a.com"}, "http", "a.com", ""},
      {"loopback never", {.http_proxy = "h:1"}, "http", "127.0.0.1", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameOrNone(ProxyFromEnvironment(c.env, c.scheme, c.host, 80)), c.expected) << c.label;
}

TEST(ProxyRules, NoProxyMatchesLikeCurl) {
  struct Case {
    const char* list;
    const char* host;
    int port;
    bool bypass;
  };
  const Case cases[] = {
      {"example.com", "example.com", 80, true},          {"example.com", "a.example.com", 80, true},
      {".example.com", "example.com", 80, true},         {"*.example.com", "a.b.example.com", 80, true},
      {"example.com", "badexample.com", 80, false},      {"EXAMPLE.com", "Example.COM", 80, true},
      {"example.com.", "example.com", 80, true},         {"example.com", "a.example.com.", 80, true},
      {"*", "anything.org", 80, true},                   {" * ", "anything.org", 80, true},
      {"a.org, *", "other.org", 80, false},              {"", "example.com", 80, false},
      {" a.org ,  example.com ", "example.com", 80, true}, {",,", "example.com", 80, false},
      {"example.com:8080", "example.com", 8080, true},   {"example.com:8080", "example.com", 80, false},
      {"10.0.0.0/8", "10.20.30.40", 80, true},           {"10.0.0.0/8", "11.0.0.1", 80, false},
      {"192.168.1.0/25", "192.168.1.200", 80, false},    {"10.0.0.1", "10.0.0.1", 80, true},
      {"0.0.1", "10.0.0.1", 80, false},                  {"10.0.0.0/8", "ten.example", 80, false},
      {"fe80::/10", "[fe80::1:2]", 80, true},            {"fe80::/10", "fec0::1", 80, false},
      {"[2001:db8::1]", "2001:db8:0::1", 80, true},       {"[2001:db8::1]:443", "[2001:db8::1]", 80, false},
      {"::ffff:10.0.0.1", "::ffff:a00:1", 80, true},     {"10.0.0.0/33", "10.0.0.1", 80, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NoProxyMatches(c.list, c.host, c.port), c.bypass) << '"' << c.list << "\" " << c.host << ':' << c.port;
}

TEST(ProxyRules, LoopbackHostsNeverUseAProxy) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},   {"LOCALHOST.", true},      {"app.localhost", true}, {"localhost.example.com", false},
      {"127.0.0.1", true},   {"127.255.1.2", true},     {"128.0.0.1", false},    {"127.1", false},
      {"::1", true},         {"[::1]", true},           {"[0:0::1]", true},      {"::2", false},
      {"::ffff:127.0.0.1", true}, {"notlocalhost", false}, {"", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(IsLoopbackHost(host), loopback) << host;
}

TEST(ProxyRules, WindowsProxyListPicksTheSchemesEntry) {
  struct ListCase {
    const char* list;
    const char* scheme;
    std::string expected;
  };
  const ListCase lists[] = {
      {"proxy.lan:8080", "https", "proxy.lan:8080"},
      {"proxy.lan", "http", "proxy.lan:80"},
      {"http=h:1;https=s:2", "https", "s:2"},
      {"http=h:1 https=s:2", "HTTP", "h:1"},
      {"http=h:1;ftp=f:3", "https", ""},
      {"all:9;https=s:2", "https", "s:2"},
      {"socks=k:1080", "http", ""},
      {"http=http://h:1/", "http", "h:1"},
      {"", "http", ""},
  };
  for (const ListCase& c : lists)
    EXPECT_EQ(NameOrNone(ProxyFromWindowsList(c.list, c.scheme)), c.expected) << c.list << " / " << c.scheme;
}

TEST(ProxyRules, WindowsBypassListAndTheManualChoice) {
  struct BypassCase {
    const char* list;
    const char* host;
    int port;
    bool bypass;
  };
  const BypassCase bypasses[] = {
      {"<local>", "intranet", 80, true},         {"<LOCAL>", "intranet.lan", 80, false},
      {"<local>", "fe80::1", 80, false},          {"*.corp.lan", "a.corp.lan", 80, true},
      {"*.corp.lan", "corp.lan", 80, false},      {"10.*", "10.1.2.3", 80, true},
      {"a.org;*.CORP.lan", "x.corp.LAN", 80, true}, {"a.org b.org", "b.org", 80, true},
      {"w*w.org", "wxyzw.org", 80, true},         {"http://a.org", "a.org", 80, true},
      {"a.org:8080", "a.org", 8080, true},        {"a.org:8080", "a.org", 80, false},
      {"[::5]", "[::5]", 80, true},               {"", "a.org", 80, false},
  };
  for (const BypassCase& c : bypasses)
    EXPECT_EQ(WindowsBypassMatches(c.list, c.host, c.port), c.bypass) << '"' << c.list << "\" " << c.host;

  EXPECT_EQ(NameOrNone(ChooseManualProxy("p:1", "", "http", "[::1]", 80)), "") << "loopback";
  EXPECT_EQ(NameOrNone(ChooseManualProxy("p:1", "*.lan", "http", "a.lan", 80)), "") << "bypassed";
  EXPECT_EQ(NameOrNone(ChooseManualProxy("p:1", "*.lan", "http", "a.org", 80)), "p:1") << "proxied";
}

}  // namespace
}  // namespace net
