/*
 * Shows a message or a file chooser without blocking and hands the user's choice to a callback.
 * Both functions connect a handler to the dialog's response signal and return; the answer comes
 * later from the GTK main loop. The handler takes the callback out of a heap record before calling
 * it, and the connection's release function answers with a cancel if the callback is still there,
 * so one dialog gives one answer.
 */
#include "shell/dialogs.hpp"

#include <cctype>
#include <memory>
#include <utility>

namespace shell {
namespace {

// Keeps the callback alive after the showing function has returned. The signal connection owns it:
// its release function is the one place that deletes it.
template <class Done>
struct Pending {
  Done done;
};

// GTK 3's patterns are case-sensitive; "*.[jJ][sS][oO][nN]" matches "World.JSON" too.
std::string any_case_pattern(const std::string& ext) {
  std::string pattern = "*.";
  // Unsigned, since std::isalpha has no defined result for the negative values a UTF-8 byte can
  // have as a plain char.
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      // A character without two cases stands for itself: "mp3" gives "*.[mM][pP]3".
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

}  // namespace

void show_message(GtkWindow* parent, const MessageRequest& request,
                  std::function<void(std::string answer)> done) {
  GtkMessageType type = request.kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                        : request.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = request.buttons == Buttons::ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  // "%s" so that a message holding '%' is shown as it is.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             buttons, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.empty() ? "Brask" : request.title.c_str());
  auto* pending = new Pending<std::function<void(std::string)>>{std::move(done)};
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
        auto* pending = static_cast<Pending<std::function<void(std::string)>>*>(p);
        auto done = std::move(pending->done);
        // A moved-from std::function need not be empty, so it is cleared by hand. This must come
        // before the destroy, which drops this connection: its release function would otherwise
        // answer "Cancel" as well.
        pending->done = nullptr;
        gtk_widget_destroy(GTK_WIDGET(d));
        // Every other response counts as "Cancel", closing the window included, even when the
        // message has just an OK button.
        if (done) done(response == GTK_RESPONSE_OK ? "Ok" : "Cancel");
      }),
      pending,
      +[](gpointer p, GClosure*) {
        // Destroyed before any response (the parent closed): still answer once.
        auto* pending = static_cast<Pending<std::function<void(std::string)>>*>(p);
        if (pending->done) pending->done("Cancel");
        delete pending;
      },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

void choose_file(GtkWindow* parent, FileMode mode, const FileRequest& request,
                 std::function<void(std::optional<std::string> path)> done) {
  const bool save = mode == FileMode::save;
  const char* title = !request.title.empty() ? request.title.c_str() : save ? "Save" : "Open";
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, FALSE);
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (!request.default_path.empty()) {
      // "/home/a/world.json" is split into the folder "/home/a" and the name "world.json"; a
      // proposal without a slash is used whole as the name.
      std::string proposed = request.default_path;
      auto slash = proposed.rfind('/');
      if (slash != std::string::npos) {
        std::string folder = proposed.substr(0, slash);
        if (!folder.empty()) gtk_file_chooser_set_current_folder(fc, folder.c_str());
        proposed = proposed.substr(slash + 1);
      }
      gtk_file_chooser_set_current_name(fc, proposed.c_str());
    }
  }
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
  }
  using Done = std::function<void(std::optional<std::string>)>;
  auto* pending = new Pending<Done>{std::move(done)};
  g_signal_connect_data(
      chooser, "response",
      G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
        auto* pending = static_cast<Pending<Done>*>(p);
        auto done = std::move(pending->done);
        pending->done = nullptr;
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
          // The name is a newly allocated string, or null when the choice has no local path; the
          // callback then gets no path, as after a cancel.
          if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            path = name;
            g_free(name);
          }
        }
        if (done) done(std::move(path));
        // Gives up the reference from gtk_file_chooser_native_new, which kept the chooser alive
        // while it was shown; the connection and its record go with it.
        g_object_unref(d);
      }),
      pending,
      +[](gpointer p, GClosure*) {
        auto* pending = static_cast<Pending<Done>*>(p);
        if (pending->done) pending->done(std::nullopt);
        delete pending;
      },
      GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace shell
