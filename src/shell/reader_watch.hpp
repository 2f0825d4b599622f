#pragma once
// Follows the accessibility bus's registry for a screen reader at work (see reader_listeners.hpp) and
// says so on every change. It connects once, at its start: a program that found no accessibility bus
// then is not on it, and no reader hears its window. Main thread only.

#include <gio/gio.h>

#include <functional>

#include "shell/reader_listeners.hpp"

namespace shell {

class ReaderWatch {
 public:
  explicit ReaderWatch(std::function<void(bool seen)> changed);
  ~ReaderWatch();
  ReaderWatch(const ReaderWatch&) = delete;
  ReaderWatch& operator=(const ReaderWatch&) = delete;

  bool seen() const { return seen_; }

 private:
  static void on_session(GObject*, GAsyncResult* result, gpointer self);
  static void on_address(GObject* session, GAsyncResult* result, gpointer self);
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_list(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* member, GVariant* parameters, gpointer self);
  void update();

  std::function<void(bool)> changed_;
  GCancellable* cancellable_ = g_cancellable_new();
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  ReaderListeners listeners_;
  bool seen_ = false;
};

}  // namespace shell
