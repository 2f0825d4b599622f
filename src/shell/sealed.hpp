#pragma once
// The web view reaches nothing but the app's own scheme. The page needs no network (outside links
// go to the desktop's browser, reports and the catalogue through the back end), and a plugin panel
// must not be able to send anything anywhere by links that no content-security policy governs
// (preconnect, DNS prefetch).

#include <webkit2/webkit2.h>

namespace shell {

// Every http, https, ws and wss connection of the context's network session goes to a proxy on a
// port nothing can listen on, so it is refused on this machine before a byte leaves; with a proxy
// set, WebKit does not resolve host names itself either.
void seal_network(WebKitWebContext* context);

// The view's own switches for roads that would not go through the network session.
void seal_view(WebKitWebView* view);

}  // namespace shell
