#pragma once

#include <optional>
#include <string>
#include <string_view>

// Which proxy, if any, serves one URL, from the settings platform/ reads: the environment on Linux, the manual
// proxy list and bypass list on Windows. Pure functions over strings; names are decided here before they are
// resolved, so a proxy that resolves names for a network with no DNS of its own still works.
namespace net {

// An HTTP proxy: where to connect, and the Basic credentials written in its URL (percent-decoded), if any.
struct ProxyServer {
  std::string host{};  // without brackets for IPv6 literals
  int port = 0;
  std::string user{};
  std::string password{};
  bool Empty() const { return host.empty(); }
  std::string Name() const;  // "host:port" ("[::1]:3128" for IPv6), what error messages show
};

// "http://user:pass@host:port/", "host:port", "host" or "http://host" (port 1080, as curl defaults it). Only plain
// HTTP proxies: https://, socks*:// and anything malformed give std::nullopt, as does a port outside 1..65535.
std::optional<ProxyServer> ParseProxyUrl(std::string_view value);

// The variables as the process found them; an unset variable is std::nullopt, a set-but-empty one is "". Each has
// its own initialiser so a designated initialiser can name only the variables that are set.
struct ProxyEnvironment {
  std::optional<std::string> http_proxy{}, HTTP_PROXY{}, https_proxy{}, HTTPS_PROXY{}, all_proxy{}, ALL_PROXY{},
      no_proxy{}, NO_PROXY{};
};

// curl's rules: http uses http_proxy only (never HTTP_PROXY, which CGI servers fill from a request header), https
// uses https_proxy then HTTPS_PROXY, and without those all_proxy then ALL_PROXY. An empty variable counts as unset,
// as curl reads it. A chosen value that does not parse means no proxy rather than the next variable's, so a
// socks5:// setting never sends the request through some other proxy the user did not name for it. no_proxy (then
// NO_PROXY) and loopback hosts bypass.
ProxyServer ProxyFromEnvironment(const ProxyEnvironment& env, std::string_view scheme, std::string_view host, int port);

// no_proxy as curl reads it: comma-separated entries; "*" alone bypasses everything; a name matches exactly or as
// a domain suffix ("example.com", ".example.com" and "*.example.com" all match "example.com" and "a.example.com",
// never "badexample.com"); an entry may carry ":port"; IP literals match exactly and IPv4/IPv6 CIDR by prefix;
// IPv6 entries may be bracketed; trailing dots are ignored. `port` is the URL's, its scheme's default when it
// names none, here and below.
bool NoProxyMatches(std::string_view noProxy, std::string_view host, int port);

// localhost, *.localhost, 127.0.0.0/8 and ::1 (bracketed or not): never through a proxy, whatever the settings say.
bool IsLoopbackHost(std::string_view host);

// Windows' manual proxy list as WinHTTP reports it: "host:port", or "http=host:port;https=host:port" entries
// separated by ';' or blanks. An entry naming this scheme wins over one without "scheme=" (which serves all);
// socks= entries are not ours. A proxy without a port uses 80, as Windows does.
ProxyServer ProxyFromWindowsList(std::string_view proxyList, std::string_view scheme);
// Windows' bypass list: entries separated by ';' or blanks, '*' wildcards anywhere, case-insensitive; "<local>"
// matches a name without a dot; a scheme prefix is ignored and a ":port" suffix must match the URL's port.
bool WindowsBypassMatches(std::string_view bypassList, std::string_view host, int port);

// The decision for one URL under a manual Windows setting: loopback never, then the bypass list, then the list.
ProxyServer ChooseManualProxy(std::string_view proxyList, std::string_view bypassList, std::string_view scheme,
                              std::string_view host, int port);

}  // namespace net
