#pragma once
// The first Brask of a data folder answers later starts of the same folder on a local socket,
// raising its window for each.

#include <functional>
#include <string>

#include <gio/gio.h>

namespace shell {

class RaiseListener {
 public:
  // No address: nothing listens. A socket that cannot be made is reported on the standard error;
  // the program runs on, and a later start then says that Brask is already running.
  RaiseListener(const std::string& address, std::function<void()> raise);
  ~RaiseListener();
  RaiseListener(const RaiseListener&) = delete;
  RaiseListener& operator=(const RaiseListener&) = delete;

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
  GSocketService* service_ = nullptr;
  std::function<void()> raise_;
};

}  // namespace shell
