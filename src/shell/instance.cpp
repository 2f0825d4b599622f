/*
 * Lets one running window answer later starts over an abstract Unix socket. The first start holds
 * a RaiseListener, whose handler runs from the GLib main loop, calls the raise callback and writes
 * a fixed line back. A later start calls ask_to_raise, which connects to the same address, reads
 * that line and tells whether it matched. tell_already_running shows its message in a dialog, or
 * on the standard error where no display can be opened.
 */
#include "shell/instance.hpp"

#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "shell/shell.hpp"

namespace shell {

namespace {

constexpr std::string_view raised_answer = "raised\n";
// A first start still building its window has not begun to listen; one that does not answer in
// this time is stuck, and the new start says so instead.
constexpr auto answer_within = std::chrono::seconds(5);

GSocketAddress* abstract_address(const std::string& address) {
  // An abstract name lives in the kernel, not in the file system, so a crash leaves no socket file
  // behind. The -1 takes the length up to the closing NUL. The caller owns the returned reference.
  return g_unix_socket_address_new_with_type(address.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT);
}

}  // namespace

RaiseListener::RaiseListener(const std::string& address, std::function<void()> raise) : raise_(std::move(raise)) {
  if (address.empty()) return;
  service_ = g_socket_service_new();
  GSocketAddress* where = abstract_address(address);
  GError* error = nullptr;
  const gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), where, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  g_object_unref(where);
  if (!added) {
    std::fprintf(stderr, "brask: other starts cannot reach this window: %s\n", error ? error->message : "?");
    if (error) g_error_free(error);
    // A null service_ tells the destructor that there is nothing to take down.
    g_object_unref(service_);
    service_ = nullptr;
    return;
  }
  // The handler gets a bare `this`, so the listener must stay at its address for as long as the
  // service can emit.
  g_signal_connect(service_, "incoming", G_CALLBACK(&RaiseListener::on_incoming), this);
  g_socket_service_start(service_);
}

RaiseListener::~RaiseListener() {
  if (!service_) return;
  g_socket_service_stop(service_);
  // Stopping only ends the accepting; closing the listener releases the address for another start.
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_object_unref(service_);
}

gboolean RaiseListener::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  auto* listener = static_cast<RaiseListener*>(self);
  // Raised before the answer is written, so a start that reads the line knows the callback has
  // already run.
  if (listener->raise_) listener->raise_();
  // A few bytes into a local socket's empty buffer: this does not block.
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  g_output_stream_write_all(out, raised_answer.data(), raised_answer.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  return TRUE;
}

bool ask_to_raise(const std::string& address) {
  const auto give_up = std::chrono::steady_clock::now() + answer_within;
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, static_cast<guint>(std::chrono::seconds(answer_within).count()));
  bool raised = false;
  // A failed connect is tried again every 100 ms, at most about 50 times in the 5 seconds. The
  // deadline is checked only between attempts, so one begun just before it may still run for the
  // client's own time-out.
  while (!raised && std::chrono::steady_clock::now() < give_up) {
    GSocketAddress* where = abstract_address(address);
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(where), nullptr, nullptr);
    g_object_unref(where);
    if (!connection) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    char answer[16] = {};
    gsize got = 0;
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    // Waits for all 7 bytes, the end of the stream or the time-out. The error can be ignored
    // because `got` counts what arrived: a cut-off "rai" gives 3 and compares unequal.
    g_input_stream_read_all(in, answer, raised_answer.size(), &got, nullptr, nullptr);
    raised = std::string_view(answer, got) == raised_answer;
    g_object_unref(connection);
    if (!raised) break;  // it answered, but not with a raised window
  }
  g_object_unref(client);
  return raised;
}

void tell_already_running() {
  constexpr const char* text = "Brask is already running.";
  // Unlike gtk_init, this returns false without a display instead of ending the program.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "brask: %s\n", text);
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), "Brask");
  // Runs a main loop of its own until the box is closed, so none needs to be running yet.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace shell
