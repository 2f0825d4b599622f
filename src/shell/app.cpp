// The window, its web view, the page's scheme and the bridge between the page and the back end.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "json/escape.hpp"
#include "shell/call_args.hpp"
#include "shell/dialogs.hpp"
#include "shell/instance.hpp"
#include "shell/main_queue.hpp"
#include "shell/caret.hpp"
#include "shell/delivery_pace.hpp"
#include "shell/reader_watch.hpp"
#include "shell/rendering.hpp"
#include "shell/resource_dir.hpp"
#include "shell/sealed.hpp"
#include "shell/web_process.hpp"
#include "shell/shell.hpp"
#include "shell/startup.hpp"
#include "shell/window_state.hpp"

extern "C" GResource* brask_page_get_resource(void);

namespace shell {

struct Context {
  Options options;
  std::string csp;
  std::string token;  // handed only to the top-level page; a call without it is refused
  std::optional<std::filesystem::path> state_file;
  WindowStates states;
  std::vector<std::string> own_env;  // variables start-up set for WebKit, kept from the programs it opens
};

namespace {

constexpr const char* main_label = "main";
constexpr const char* window_title = "Brask";
constexpr const char* refused_text = "This bridge answers only the Brask page.";

std::string random_token() {
  // 128 random bits from GLib's CSPRNG-backed UUID.
  char* uuid = g_uuid_string_random();
  std::string token = uuid;
  g_free(uuid);
  return token;
}

bool same_token(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (n != a.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string bridge_script(const Context& ctx, bool timed) {
  std::string token;
  json::append_quoted(token, ctx.token);
  const char* automation = ctx.options.automation ? "true" : "false";
  std::string paint_name;
  json::append_quoted(paint_name, first_paint_call);
  std::string s = R"JS((() => {
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.brask;
  if (!handler) return;
  const token = )JS" + token + R"JS(;
  const post = handler.postMessage.bind(handler);
  const automation = )JS" + automation + R"JS(;
  Object.defineProperty(window, '__braskBridge', {
    value: Object.freeze({ call: (name, args) => post({ token, name, args }), automation }),
  });
  if (automation) {
    const violations = [];
    Object.defineProperty(window, '__braskCspViolations', { value: violations });
    document.addEventListener('securitypolicyviolation',
      (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI), true);
  }
  if ()JS" + std::string(timed ? "true" : "false") + R"JS( && window.PerformanceObserver) {
    new PerformanceObserver((list, observer) => {
      const paint = list.getEntries().find((e) => e.name === 'first-contentful-paint');
      if (!paint) return;
      observer.disconnect();
      post({ token, name: )JS" + paint_name + R"JS(, args: String(performance.timeOrigin + paint.startTime) });
    }).observe({ type: 'paint', buffered: true });
  }
})();)JS";
  return s;
}

// One message for a page-side channel; a missing message is the channel's end mark.
struct Delivery {
  std::uint64_t generation;
  std::uint64_t id;
  std::uint64_t n;
  std::optional<std::string> message;
  std::shared_ptr<std::atomic<std::size_t>> unread;  // the channel's count, taken down once the page has it
};

// Shared with channel and reply handles, which may outlive the window.
struct Bridge {
  std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
  WebKitWebView* view = nullptr;  // main thread only; null once the window is gone
  std::uint64_t page_generation = 0;  // main thread only; raised by every page load
  // Messages waiting for the main thread. They go to the page together, in one call: a call
  // each costs a round trip to the web process and a turn of the page's event loop.
  base::Locked<std::vector<Delivery>> outbox{"page outbox"};
  // Main thread only. One delivery at a time, paced by `pace`, so a flood waits here, not in the web
  // process's queue.
  bool delivering = false;
  bool timed = false;
  DeliveryPace pace;
};

// The page's side takes the whole outbox as one JSON text: an array of [id, n, message], or
// [id, n] for an end mark. The messages are JSON already and go in as they stand, so nothing is
// escaped twice and the page parses each byte once.
constexpr const char* deliver_body = "const d = window.__braskDeliver; if (d) d(messages);";

struct InFlight {
  std::weak_ptr<Bridge> bridge;
  std::vector<std::shared_ptr<std::atomic<std::size_t>>> unread;
};

void taken(const std::shared_ptr<std::atomic<std::size_t>>& unread) {
  if (unread) unread->fetch_sub(1);
}

void schedule_flush(const std::shared_ptr<Bridge>& bridge);

void on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<InFlight> flight(static_cast<InFlight*>(data));
  GError* error = nullptr;
  // A page that has gone or not yet loaded its channels answers with an error; its messages are lost.
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  if (error) g_error_free(error);
  for (const auto& unread : flight->unread) taken(unread);
  if (auto bridge = flight->bridge.lock()) {
    bridge->delivering = false;
    schedule_flush(bridge);
  }
}

// Large enough to carry a frame of a flood, small enough that the page takes it within a frame or two.
constexpr std::size_t max_delivery_bytes = 1 << 20;

void flush_outbox(const std::shared_ptr<Bridge>& bridge) {
  std::vector<Delivery> batch;
  bool cut = false;
  {
    auto outbox = bridge->outbox.lock();
    // The cap holds unless one message alone is larger: the page's longest frame grows with it.
    std::size_t bytes = 0, take = 0;
    while (take < outbox->size()) {
      const auto& m = (*outbox)[take].message;
      const std::size_t size = m ? m->size() : 0;
      if (take > 0 && bytes + size > max_delivery_bytes) break;
      bytes += size;
      ++take;
    }
    if (take == outbox->size()) {
      outbox->swap(batch);
    } else {
      batch.assign(std::make_move_iterator(outbox->begin()), std::make_move_iterator(outbox->begin() + static_cast<std::ptrdiff_t>(take)));
      outbox->erase(outbox->begin(), outbox->begin() + static_cast<std::ptrdiff_t>(take));
      cut = true;
    }
  }
  std::erase_if(batch, [&](const Delivery& d) {
    if (bridge->view && d.generation == bridge->page_generation) return false;
    if (d.message) taken(d.unread);  // the page has gone
    return true;
  });
  if (batch.empty()) return;
  auto flight = std::make_unique<InFlight>();
  flight->bridge = bridge;
  // Written once into one buffer of the right size that the variant then owns: a delivery is up to a
  // megabyte, and every copy or regrowth of it costs a fresh mapping of that size.
  std::size_t size = 2;
  for (const auto& d : batch)
    // Two numbers of at most 20 digits, the brackets and the commas.
    size += 2 * (std::numeric_limits<std::uint64_t>::digits10 + 1) + 5 + (d.message ? d.message->size() : 0);
  char* const text = static_cast<char*>(g_malloc(size + 1));
  char* at = text;
  *at++ = '[';
  for (auto& d : batch) {
    if (at != text + 1) *at++ = ',';
    *at++ = '[';
    at = std::to_chars(at, text + size, d.id).ptr;
    *at++ = ',';
    at = std::to_chars(at, text + size, d.n).ptr;
    if (d.message) {
      *at++ = ',';
      at = std::copy(d.message->begin(), d.message->end(), at);
      flight->unread.push_back(std::move(d.unread));
    }
    *at++ = ']';
  }
  *at++ = ']';
  *at = '\0';
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "messages", g_variant_new_take_string(text));
  // The call takes no reference (its arguments are transfer none) and serialises them before it
  // returns, so the variant, with the whole delivery in it, is ours to release.
  GVariant* const arguments = g_variant_ref_sink(g_variant_dict_end(&args));
  bridge->delivering = true;
  bridge->pace.delivered(g_get_monotonic_time(), cut);
  webkit_web_view_call_async_javascript_function(bridge->view, deliver_body, -1, arguments, nullptr, nullptr,
                                                 nullptr, on_delivered, flight.release());
  g_variant_unref(arguments);
}

void schedule_flush(const std::shared_ptr<Bridge>& bridge) {
  if (bridge->delivering || bridge->timed) return;
  std::size_t waiting = 0;
  {
    auto outbox = bridge->outbox.lock();
    if (outbox->empty()) return;
    for (const auto& d : *outbox) {
      waiting += d.message ? d.message->size() : 0;
      if (waiting >= DeliveryPace::flood_bytes) break;
    }
  }
  const std::int64_t wait = bridge->pace.look_again_us(g_get_monotonic_time(), waiting);
  if (wait <= 0) return flush_outbox(bridge);
  bridge->timed = true;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>((wait + 999) / 1000),
      +[](gpointer data) -> gboolean {
        if (auto bridge = static_cast<std::weak_ptr<Bridge>*>(data)->lock()) {
          bridge->timed = false;
          schedule_flush(bridge);
        }
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<Bridge>(bridge), +[](gpointer data) { delete static_cast<std::weak_ptr<Bridge>*>(data); });
}

std::shared_ptr<Channel::State> make_channel(std::weak_ptr<Bridge> weak, std::uint64_t generation, std::uint64_t id) {
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto unread = std::make_shared<std::atomic<std::size_t>>(0);
  auto post = [weak, generation, id, unread](std::uint64_t n, std::optional<std::string> message) {
    auto b = weak.lock();
    if (!b) return;
    bool first = false;
    {
      auto outbox = b->outbox.lock();
      first = outbox->empty();
      const bool counted = message.has_value();
      if (counted) unread->fetch_add(1);
      outbox->push_back({generation, id, n, std::move(message), counted ? unread : nullptr});
    }
    if (first) b->queue->post([weak] {
        if (auto b = weak.lock()) schedule_flush(b);
      });
  };
  return std::make_shared<Channel::State>(
      [post, counter](std::string json) { post(counter->fetch_add(1), std::move(json)); },
      [post, counter] { post(counter->load(), std::nullopt); }, unread);
}

struct ReplyHandle {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ReplyHandle(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

// The page gets one JSON text, {"ok":<result>} or {"err":"<text>"}, and settles its promise from
// it: the error text then reaches the caller exactly as the back end wrote it.
void answer_page(ReplyHandle& handle, bool ok, const std::string& payload) {
  std::string text;
  if (ok) {
    text = "{\"ok\":" + (payload.empty() ? std::string("null") : payload) + "}";
  } else {
    text = "{\"err\":";
    json::append_quoted(text, payload);
    text += "}";
  }
  JSCValue* value = jsc_value_new_string(handle.context, text.c_str());
  webkit_script_message_reply_return_value(handle.reply, value);
  g_object_unref(value);
}

Reply make_reply(const std::shared_ptr<Bridge>& bridge, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto handle = std::make_shared<ReplyHandle>(reply, context);
  std::weak_ptr<MainQueue> queue = bridge->queue;
  return Reply(std::make_shared<Reply::State>([queue, handle](bool ok, std::string payload) mutable {
    auto q = queue.lock();
    if (!q) return;
    q->post([handle = std::move(handle), ok, payload = std::move(payload)] { answer_page(*handle, ok, payload); });
  }));
}

struct App {
  std::shared_ptr<Context> ctx;
  Hooks hooks;
  std::shared_ptr<Bridge> bridge = std::make_shared<Bridge>();
  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;
  WindowState state;  // kept up to date from the window's events
  std::vector<std::thread> test_threads;
  // Under automation: answers queued for the next dialogs of each call, in order.
  std::map<std::string_view, std::deque<std::optional<std::string>>> test_dialog_answers;
  bool saved = false;
  // Start-up timing, when wanted: the exec time, and each mark once.
  std::optional<double> exec_ms;
  StartupTimes startup;
  PageWatch watch;
  std::unique_ptr<ReaderWatch> reader;
  Channel reader_channel;  // the page's, told whether a screen reader is at work

  void mark(std::optional<double>& slot, std::string_view name, double epoch_ms) {
    if (!exec_ms || slot) return;
    slot = epoch_ms - *exec_ms;
    if (hooks.startup_mark) hooks.startup_mark(name, *slot);
  }

  void save_state() {
    if (saved || !ctx->state_file) return;
    saved = true;
    WindowStates states = ctx->states;
    WindowState s = state;
    s.decorated = window ? gtk_window_get_decorated(GTK_WINDOW(window)) : s.decorated;
    s.visible = true;
    states[main_label] = s;
    if (auto st = save_window_states(*ctx->state_file, states); !st)
      std::fprintf(stderr, "brask: window state not saved: %s\n", st.error().c_str());
  }
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  auto path = page_resource_path(webkit_uri_scheme_request_get_uri(request));
  GError* error = nullptr;
  GBytes* bytes = path ? g_resources_lookup_data(path->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error) : nullptr;
  if (!bytes) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not a file of the page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type_for(*path)).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", app->ctx->csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void open_outside(App* app, const char* uri) {
  GError* error = nullptr;
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(gtk_widget_get_display(app->window));
  gdk_app_launch_context_set_timestamp(launch, GDK_CURRENT_TIME);
  for (const auto& name : app->ctx->own_env) g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(launch), name.c_str());
  if (!g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(launch), &error)) {
    std::fprintf(stderr, "brask: cannot open %s: %s\n", uri, error ? error->message : "unknown error");
    if (error) g_error_free(error);
  }
  g_object_unref(launch);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ? NavigationKind::navigate : NavigationKind::new_window;
  auto verdict = decide_navigation(kind, uri ? uri : "", webkit_navigation_action_is_user_gesture(action));
  if (verdict == Navigation::allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (verdict == Navigation::open_outside) open_outside(app, uri);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Channels of the previous document are dropped from here on.
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<App*>(data)->bridge->page_generation;
}

void watch_page(App* app) {
  app->watch.lost = [app] {
    if (app->hooks.page_lost) app->hooks.page_lost();
  };
  // Channels of the lost page are dropped at once, not only when the new one commits.
  app->watch.reloaded = [bridge = app->bridge] { ++bridge->page_generation; };
  watch_web_process(app->bridge->view, &app->watch);
}

void start_test_stream(App* app, const StreamRequest& request, Channel channel) {
  // From another thread, as a connection would send.
  app->test_threads.emplace_back([count = request.count, channel = std::move(channel)]() mutable {
    try {
      for (std::uint64_t i = 0; i < count; ++i) channel.send("{\"n\":" + std::to_string(i) + "}");
    } catch (const base::Panic& e) {
      std::fprintf(stderr, "brask: the test stream panicked: %s\n", e.what());
    }
    channel = Channel();
  });
}

std::string quoted_or_null(const std::optional<std::string>& text) {
  if (!text) return "null";
  std::string out;
  json::append_quoted(out, *text);
  return out;
}

// A dialog answered by a queued test answer is never shown.
bool answer_from_test(App* app, Call& call) {
  auto queued = app->test_dialog_answers.find(call.name);
  if (queued == app->test_dialog_answers.end() || queued->second.empty()) return false;
  call.reply.ok(quoted_or_null(queued->second.front()));
  queued->second.pop_front();
  return true;
}

// A screen reader speaks the active window's new accessible name, whatever has the focus inside; the title
// the player sees stays. Orca ignores a name equal to the last one: the page marks its repeats, but a page
// loaded again does not know the name the last one left, so the shell marks such a repeat too.
void speak(App* app, std::string text) {
  if (!app->window) return;
  AtkObject* accessible = gtk_widget_get_accessible(app->window);
  const gchar* now = atk_object_get_name(accessible);
  if (now && text == now) text += "\u200B";
  atk_object_set_name(accessible, text.c_str());
}

// Answers the calls the shell serves itself; false for a back-end command.
bool shell_call(App* app, Call& call) {
  bool dialog = call.name == message_dialog_call || call.name == open_dialog_call || call.name == save_dialog_call;
  if (dialog && app->ctx->options.automation && answer_from_test(app, call)) return true;
  if (call.name == page_start_call) {
    call.reply.ok(page_start_json(app->watch));
    return true;
  }
  if (call.name == message_dialog_call) {
    auto request = read_message_request(call.args_json);
    if (!request) {
      call.reply.fail(request.error());
      return true;
    }
    show_message(GTK_WINDOW(app->window), *request, [reply = call.reply](std::string answer) {
      std::string text;
      json::append_quoted(text, answer);
      reply.ok(text);
    });
    return true;
  }
  if (call.name == open_dialog_call || call.name == save_dialog_call) {
    auto request = read_file_request(call.name, call.args_json);
    if (!request) {
      call.reply.fail(request.error());
      return true;
    }
    FileMode mode = call.name == open_dialog_call ? FileMode::open : FileMode::save;
    choose_file(GTK_WINDOW(app->window), mode, *request,
                [reply = call.reply](std::optional<std::string> path) { reply.ok(quoted_or_null(path)); });
    return true;
  }
  if (call.name == speak_call) {
    auto text = read_speak_request(call.args_json);
    if (!text) {
      call.reply.fail(text.error());
      return true;
    }
    speak(app, std::move(*text));
    call.reply.ok("null");
    return true;
  }
  if (call.name == watch_reader_call) {
    auto request = read_watch_reader_request(call.args_json);
    if (!request) {
      call.reply.fail(request.error());
      return true;
    }
    // One page watches at a time: a page loaded again asks anew.
    app->reader_channel = call.channel(request->channel);
    app->reader_channel.send(app->reader && app->reader->seen() ? "true" : "false");
    call.reply.ok("null");
    return true;
  }
  if (call.name == test_dialog_answer_call && app->ctx->options.automation) {
    auto answer = read_dialog_answer(call.args_json);
    if (!answer) {
      call.reply.fail(answer.error());
      return true;
    }
    app->test_dialog_answers[answer->dialog].push_back(std::move(answer->answer));
    call.reply.ok("null");
    return true;
  }
  if (call.name == startup_times_call && app->ctx->options.automation) {
    call.reply.ok(to_json(app->startup));
    return true;
  }
  if (call.name == test_stream_call && app->ctx->options.automation) {
    auto request = read_stream_request(call.args_json);
    if (!request) {
      call.reply.fail(request.error());
      return true;
    }
    start_test_stream(app, *request, call.channel(request->channel));
    call.reply.ok("null");
    return true;
  }
  return false;
}

std::string property_text(JSCValue* object, const char* key, bool& present) {
  JSCValue* v = jsc_value_object_get_property(object, key);
  std::string text;
  present = v && jsc_value_is_string(v);
  if (present) {
    char* s = jsc_value_to_string(v);
    text = s ? s : "";
    g_free(s);
  }
  if (v) g_object_unref(v);
  return text;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* app = static_cast<App*>(data);
  bool has_token = false, has_name = false, has_args = false;
  std::string token, name, args;
  if (jsc_value_is_object(message)) {
    token = property_text(message, "token", has_token);
    name = property_text(message, "name", has_name);
    args = property_text(message, "args", has_args);
  }
  if (!has_token || !has_name || !has_args || !same_token(app->ctx->token, token.c_str())) {
    webkit_script_message_reply_return_error_message(reply, refused_text);
    return TRUE;
  }
  if (app->exec_ms) {
    if (name == first_paint_call) {
      app->mark(app->startup.first_paint_ms, "first paint", std::strtod(args.c_str(), nullptr));
      JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
      webkit_script_message_reply_return_value(reply, none);
      g_object_unref(none);
      return TRUE;
    }
    app->mark(app->startup.first_call_ms, "first bridge call", now_epoch_ms());
  }
  Call call;
  call.name = std::move(name);
  call.args_json = std::move(args);
  call.reply = make_reply(app->bridge, reply, jsc_value_get_context(message));
  // One shared state per id and call, so copies share one end mark. The lookup may run on a
  // runtime thread (the asynchronous commands), so it takes the page's generation with it.
  using Made = base::Locked<std::map<std::uint64_t, std::weak_ptr<Channel::State>>>;
  auto made = std::make_shared<Made>("call channels");
  call.channel = [ids = channel_ids(call.args_json), made, weak = std::weak_ptr<Bridge>(app->bridge),
                  generation = app->bridge->page_generation](std::uint64_t id) -> Channel {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) return Channel();
    auto states = made->lock();
    if (auto existing = (*states)[id].lock()) return Channel(existing);
    auto state = make_channel(weak, generation, id);
    (*states)[id] = state;
    return Channel(state);
  };
  Reply reply_copy = call.reply;
  try {
    if (!shell_call(app, call) && app->hooks.command) app->hooks.command(std::move(call));
  } catch (const base::Panic& e) {
    std::fprintf(stderr, "brask: a command panicked: %s\n", e.what());
    reply_copy.fail("The command failed unexpectedly.");
  }
  return TRUE;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Brask");
  webkit_application_info_set_version(info, BRASK_VERSION_MAJOR, BRASK_VERSION_MINOR, BRASK_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return static_cast<App*>(d)->bridge->view;
                   }),
                   data);
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* app = static_cast<App*>(data);
  // The restored size is the size before maximising or going full screen.
  if (!app->state.maximized && !app->state.fullscreen) {
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    app->state.width = w;
    app->state.height = h;
    app->state.x = x;
    app->state.y = y;
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* app = static_cast<App*>(data);
  app->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  app->state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// A saved position that no monitor shows any more (a screen removed) is not restored.
bool on_some_monitor(const WindowState& s) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !s.x || !s.y) return false;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    if (*s.x < r.x + r.width && *s.x + s.width > r.x && *s.y < r.y + r.height && *s.y + s.height > r.y) return true;
  }
  return false;
}

void build_window(App* app) {
  const Context& ctx = *app->ctx;
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, footprint_limit_mb);
  webkit_memory_pressure_settings_set_strict_threshold(memory, footprint_strict_share);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, footprint_conservative_share);
  webkit_memory_pressure_settings_set_poll_interval(memory, footprint_poll_seconds);
  app->web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  load_web_extension(app->web_context);
  // One local page that never navigates: no back-forward page cache, no disk cache, the least
  // memory cache.
  webkit_web_context_set_cache_model(app->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
  webkit_web_context_register_uri_scheme(app->web_context, page_scheme, on_scheme_request, app, nullptr);
  seal_network(app->web_context);
  if (ctx.options.automation) {
    webkit_web_context_set_automation_allowed(app->web_context, TRUE);
    g_signal_connect(app->web_context, "automation-started", G_CALLBACK(on_automation_started), app);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "brask", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::brask", G_CALLBACK(on_script_message), app);
  const std::string source = bridge_script(ctx, app->exec_ms.has_value());
  const std::string allow = std::string(page_origin) + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context,
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            ctx.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  app->bridge->view = WEBKIT_WEB_VIEW(view);
  seal_view(WEBKIT_WEB_VIEW(view));
  rest_caret_when_idle(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), app);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), app);
  watch_page(app);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                     auto* a = static_cast<App*>(d);
                     if (a->window) gtk_widget_destroy(a->window);
                   }),
                   app);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  app->window = window;
  gtk_widget_set_name(window, main_label);
  gtk_window_set_title(GTK_WINDOW(window), window_title);
  // Orca says nothing of the first change of a window's name after it starts unless a name was set
  // before: the first line spoken would be lost.
  atk_object_set_name(gtk_widget_get_accessible(window), window_title);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  WindowState restored;
  if (auto it = ctx.states.find(main_label); it != ctx.states.end()) restored = it->second;
  app->state = restored;
  gtk_window_set_default_size(GTK_WINDOW(window), restored.width, restored.height);
  gtk_window_set_decorated(GTK_WINDOW(window), restored.decorated);
  if (on_some_monitor(restored)) gtk_window_move(GTK_WINDOW(window), *restored.x, *restored.y);
  if (restored.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (restored.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), app);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), app);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* a = static_cast<App*>(d);
                     a->save_state();
                     a->bridge->view = nullptr;
                     a->window = nullptr;
                     gtk_main_quit();
                   }),
                   app);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_start);
  // Always shown: a main window restored hidden would leave no way to reach or close it.
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
}

}  // namespace

std::shared_ptr<Context> build_context(const Options& options) {
  // Here, before any thread of the program but this one runs.
  auto own_env = apply_rendering(choose_rendering(find_machine()));
  auto ctx = std::make_shared<Context>();
  ctx->own_env = std::move(own_env);
  ctx->options = options;
  ctx->csp = content_security_policy();
  ctx->token = random_token();
  g_resources_register(brask_page_get_resource());
  GBytes* index = g_resources_lookup_data("/brask/page/index.html", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!index) base::panic("the embedded page has no index.html");
  g_bytes_unref(index);
  ctx->state_file = window_state_path();
  if (ctx->state_file) ctx->states = load_window_states(*ctx->state_file);
  return ctx;
}

int run(std::shared_ptr<Context> context, Hooks hooks) {
  if (!context) base::panic("running the application failed: no context");
  if (!gtk_init_check(nullptr, nullptr)) base::panic("running the application failed: cannot open the display");
  App app;
  app.ctx = std::move(context);
  app.hooks = std::move(hooks);
  if (app.hooks.setup) app.hooks.setup();
  if (app.ctx->options.automation || (app.hooks.want_startup_marks && app.hooks.want_startup_marks()))
    app.exec_ms = exec_epoch_ms();
  build_window(&app);
  app.reader = std::make_unique<ReaderWatch>([&app](bool seen) { app.reader_channel.send(seen ? "true" : "false"); });
  const RaiseListener others(app.ctx->options.instance_address, [&app] {
    if (app.window) gtk_window_present(GTK_WINDOW(app.window));
  });
  gtk_main();
  app.reader.reset();
  app.bridge->queue->close();
  for (auto& t : app.test_threads) t.join();
  app.bridge->view = nullptr;
  g_object_unref(app.web_context);
  return 0;
}

}  // namespace shell
