#include "shell/sealed.hpp"

namespace shell {

namespace {
// Port 0 cannot be listened on, so a connection to it is refused on the loopback at once.
constexpr const char* nowhere = "http://127.0.0.1:0";
}  // namespace

void seal_network(WebKitWebContext* context) {
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(nowhere, nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

void seal_view(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Peer connections speak UDP of their own, past any proxy.
  webkit_settings_set_enable_webrtc(settings, FALSE);
}

}  // namespace shell
