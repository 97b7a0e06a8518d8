// Which proxy a request goes through, read from the environment as curl and
// most command-line tools read it.
#pragma once

#include <optional>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi::internal {

struct ProxyChoice {
  std::optional<Url> proxy;  // none: connect directly
  Error error;               // a proxy setting that cannot be used
};

// http_proxy (lower case only: the upper-case form can be set by a CGI
// request's "Proxy" header) for http, HTTPS_PROXY or https_proxy for https,
// else ALL_PROXY or all_proxy; NO_PROXY or no_proxy lists host names and
// domains (".example.com" and "example.com" both match its subdomains, "*"
// matches every host) and IP addresses that go directly. A proxy without a
// scheme is an http proxy; only http proxies are supported.
ProxyChoice ProxyFor(const Url& target);

// The host of a URL's authority without brackets and port ("[::1]:80" -> "::1").
std::string HostName(const Url& url);
// The port of a URL's authority, or the scheme's default.
int PortOf(const Url& url);

}  // namespace zoderavi::internal
