#include "shell/reader_watch.hpp"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace shell {
namespace {

constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr const char* registry_path = "/org/a11y/atspi/registry";
// A bus that does not answer within this long is taken as no bus: no reader is then seen.
constexpr int call_timeout_ms = 10000;

// A callback after the watch has gone finds its call cancelled and touches nothing.
bool ended(GError* error) {
  if (!error) return false;
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_error_free(error);
  return cancelled;
}

}  // namespace

ReaderWatch::ReaderWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {
  // With GTK's accessibility bridge off, no reader can hear the window, whatever is on the bus.
  if (const char* off = std::getenv("NO_AT_BRIDGE"); off && std::string(off) == "1") return;
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_session, this);
}

ReaderWatch::~ReaderWatch() {
  g_cancellable_cancel(cancellable_);
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (bus_) g_object_unref(bus_);
  g_object_unref(cancellable_);
}

void ReaderWatch::on_session(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_finish(result, &error);
  if (!session) {
    ended(error);
    return;
  }
  // Never started for this: a session without the accessibility bus has no reader on it.
  g_dbus_connection_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms,
                         static_cast<ReaderWatch*>(self)->cancellable_, on_address, self);
  g_object_unref(session);
}

void ReaderWatch::on_address(GObject* session, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(session), result, &error);
  if (!reply) {
    ended(error);
    return;
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, static_cast<ReaderWatch*>(self)->cancellable_, on_bus, self);
  g_variant_unref(reply);
}

void ReaderWatch::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
  if (!bus) {
    ended(error);
    return;
  }
  auto* self = static_cast<ReaderWatch*>(data);
  self->bus_ = bus;
  // Subscribed before the list is asked for, so no change between the two is missed.
  self->subscription_ = g_dbus_connection_signal_subscribe(bus, registry_name, registry_name, nullptr, registry_path,
                                                          nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, self, nullptr);
  g_dbus_connection_call(bus, registry_name, registry_path, registry_name, "GetRegisteredEvents", nullptr,
                         G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, self->cancellable_,
                         on_list, self);
}

void ReaderWatch::on_list(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (!reply) {
    ended(error);
    return;
  }
  auto* self = static_cast<ReaderWatch*>(data);
  std::vector<std::pair<std::string, std::string>> listeners;
  GVariantIter* items = nullptr;
  g_variant_get(reply, "(a(ss))", &items);
  const gchar* name = nullptr;
  const gchar* event = nullptr;
  while (g_variant_iter_next(items, "(&s&s)", &name, &event)) listeners.emplace_back(name, event);
  g_variant_iter_free(items);
  g_variant_unref(reply);
  self->listeners_.replace(listeners);
  self->update();
}

void ReaderWatch::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                            GVariant* parameters, gpointer data) {
  // A registration carries the listener's bus name and event, then its properties (an array); the
  // end of one only the two.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(parameters) < 2) return;
  GVariant* bus_name = g_variant_get_child_value(parameters, 0);
  GVariant* event_name = g_variant_get_child_value(parameters, 1);
  const bool texts = g_variant_is_of_type(bus_name, G_VARIANT_TYPE_STRING) && g_variant_is_of_type(event_name, G_VARIANT_TYPE_STRING);
  const std::string name = texts ? g_variant_get_string(bus_name, nullptr) : "";
  const std::string event = texts ? g_variant_get_string(event_name, nullptr) : "";
  g_variant_unref(bus_name);
  g_variant_unref(event_name);
  if (!texts) return;
  auto* self = static_cast<ReaderWatch*>(data);
  const std::string_view kind = member;
  if (kind == "EventListenerRegistered") self->listeners_.add(name, event);
  else if (kind == "EventListenerDeregistered") self->listeners_.remove(name, event);
  else return;
  self->update();
}

void ReaderWatch::update() {
  const bool now = listeners_.hear_names();
  if (now == seen_) return;
  seen_ = now;
  if (changed_) changed_(seen_);
}

}  // namespace shell
