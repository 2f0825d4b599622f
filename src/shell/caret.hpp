#pragma once
// The web view's caret stops blinking after the desktop's gtk-cursor-blink-timeout without input, as
// a native field's does (CaretRest decides when; this sets GTK's settings, which WebKit follows).

#include <gtk/gtk.h>

namespace shell {

// Watches keys, clicks and frames of `view` (a WebKitWebView) for as long as it lives.
void rest_caret_when_idle(GtkWidget* view);

}  // namespace shell
