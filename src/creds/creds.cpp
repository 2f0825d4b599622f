/*
 * Stores, reads and removes a world's login entries through libsecret's asynchronous calls. Each
 * operation first asks for the Secret Service, then starts its entry requests one at a time, each
 * from the callback of the one before. A request lives on the heap, travels through GLib as a raw
 * pointer and is deleted when its answer arrives, cancelled or not. A lookup that finds nothing,
 * and a removal that met no error, end with a search, so that an entry in a locked keyring is
 * reported as a failure. All requests share one count, which lets a call made outside a main loop
 * wait for its whole chain.
 */
#include "creds/creds.hpp"

#include <libsecret/secret.h>

#include <exception>
#include <memory>
#include <utility>

#include "logs/log.hpp"

namespace creds {

namespace {

const SecretSchema* schema() {
  // Static, so the pointer handed to libsecret stays valid while a call is pending.
  // DONT_MATCH_NAME makes the attributes alone decide what matches, and the null name ends the
  // attribute list.
  static const SecretSchema s = {
      app_id,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct ErrorFree {
  // unique_ptr runs its deleter for a non-null pointer only, so the usual case of no error never
  // reaches g_error_free.
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct SecretFree {
  void operator()(gchar* s) const { secret_password_free(s); }  // wipes before freeing
};

// World "Avalon" and field "password" give "Avalon/password". Reading, storing and removing must
// all build the name here, or they would miss each other's entries.
std::string account(std::string_view world, std::string_view field) {
  return std::string(world) + "/" + std::string(field);
}

std::string keychain_error(const GError* error) {
  return std::string("keychain error: ") + (error && error->message ? error->message : "unknown failure");
}

constexpr std::string_view locked_text = "keychain error: the login is in a locked keyring";

// Integer division: 5000 ms reads as "5 seconds", and a bound with a fraction of a second would
// lose it in the text.
const std::string timed_out_text = "keychain error: the keychain did not answer within " +
                                   std::to_string(answer_bound.count() / 1000) + " seconds";

// One request in flight: its cancellable, the bound that cancels it, and what takes its result.
// `finish` gets the result, or null once the bound has passed.
struct Request {
  using Finish = std::function<void(GAsyncResult* result)>;
  Finish finish;
  GCancellable* cancellable = g_cancellable_new();
  // The id of the pending timeout, or 0 once it has fired.
  guint bound = 0;
  bool timed_out = false;

  explicit Request(Finish f) : finish(std::move(f)) { ++in_flight(); }
  ~Request() {
    // A source that has fired is already gone, and removing its id again would make GLib complain.
    // An answer that comes in time must remove it, or on_bound would run on a deleted request.
    if (bound) g_source_remove(bound);
    g_object_unref(cancellable);
    --in_flight();
  }
  // Main thread only. A call made outside a main loop waits until this is back to nought, so a
  // chain of requests (the service, then each entry) has answered whole when it returns.
  static int& in_flight() {
    static int count = 0;
    return count;
  }
  // The timeout and the libsecret callback both hold this object's address, and a copy would
  // release the cancellable and lower the count a second time.
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
};

gboolean on_bound(gpointer data) {
  auto* request = static_cast<Request*>(data);
  // Returning G_SOURCE_REMOVE destroys the source, so the id is forgotten first. The request is
  // not deleted here: cancelling makes libsecret still call on_answer, which does that.
  request->bound = 0;
  request->timed_out = true;
  g_cancellable_cancel(request->cancellable);
  return G_SOURCE_REMOVE;
}

void on_answer(GObject*, GAsyncResult* result, gpointer data) {
  // Takes the request back from GLib, so it is freed even when the callback throws. It goes only
  // after `finish` has returned: a follow-up request started there is counted before this one is
  // uncounted, and the count cannot touch nought in the middle of a chain.
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  // An exception must not unwind through GLib's C frames, so it is logged here.
  try {
    request->finish(request->timed_out ? nullptr : result);
  } catch (...) {
    logs::report_exception("keychain answer", std::current_exception());
  }
}

// Starts one libsecret call with a cancellable and the bound. Outside a running main loop the
// default context is run here until the call has answered.
template <class Begin>
void run(Begin begin, Request::Finish finish) {
  // Owned by on_answer from here on. Each request in a chain gets a bound of its own, so a chain
  // as a whole may take longer than `answer_bound`.
  auto* request = new Request(std::move(finish));
  request->bound = g_timeout_add(static_cast<guint>(answer_bound.count()), on_bound, request);
  begin(request->cancellable, on_answer, request);
  // A depth above zero means that a main loop is dispatching this very call, so the answer will
  // come through it. Requests chained from a callback also return here, and the outermost call
  // does the waiting.
  if (g_main_depth() > 0) return;
  GMainContext* context = g_main_context_default();
  while (Request::in_flight() > 0) g_main_context_iteration(context, TRUE);
}

// The Secret Service first: without one, nothing can be stored or read.
void with_service(std::function<void(std::optional<std::string> failure)> next) {
  // No flags: neither a session nor the collections are loaded, since only the presence of the
  // service matters.
  run([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) { secret_service_get(SECRET_SERVICE_NONE, c, cb, data); },
      [next = std::move(next)](GAsyncResult* result) {
        if (!result) return next(timed_out_text);
        GError* raw = nullptr;
        SecretService* service = secret_service_get_finish(result, &raw);
        Error error(raw);
        // The error's own text is dropped for the fixed one, because is_unavailable() recognises
        // the case by comparing the text.
        if (!service) return next(std::string(unavailable));
        // The finish call hands over a reference. The later calls find the service by themselves,
        // so it is not kept.
        g_object_unref(service);
        next(std::nullopt);
      });
}

void locked_away(const std::string& world, std::string_view field, Done done);

// The entry's secret: nothing when there is none, or the failure text.
void lookup(const std::string& world, std::string_view field,
            std::function<void(base::Result<std::optional<std::string>>)> done) {
  auto name = std::make_shared<std::string>(account(world, field));
  run(
      [name](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_password_lookup(schema(), c, cb, data, "service", app_id, "username", name->c_str(), nullptr);
      },
      [world, field = std::string(field), done = std::move(done)](GAsyncResult* result) {
        if (!result) return done(base::err(timed_out_text));
        GError* raw = nullptr;
        std::unique_ptr<gchar, SecretFree> secret(secret_password_lookup_finish(result, &raw));
        Error error(raw);
        // The error comes first, since a null secret alone cannot tell a failure from an entry
        // that was not found.
        if (error) return done(base::err(keychain_error(error.get())));
        if (secret) return done(std::optional<std::string>(secret.get()));
        // Success from the search means that no entry exists, and only then does the lookup answer
        // "nothing". A locked entry or a failed search goes on as an error.
        locked_away(world, field, [done](base::Status none) {
          if (!none) return done(base::err(none.take_error()));
          done(std::optional<std::string>());
        });
      });
}

void clear(const std::string& world, std::string_view field, Done done) {
  auto name = std::make_shared<std::string>(account(world, field));
  run(
      [name](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        secret_password_clear(schema(), c, cb, data, "service", app_id, "username", name->c_str(), nullptr);
      },
      [world, field = std::string(field), done = std::move(done)](GAsyncResult* result) {
        if (!result) return done(base::err(timed_out_text));
        GError* raw = nullptr;
        secret_password_clear_finish(result, &raw);  // false without an error: nothing unlocked was there
        Error error(raw);
        if (error) return done(base::err(keychain_error(error.get())));
        // Whatever the search still finds after the removal is an entry that the removal passed
        // over, so the caller hears of a failure and not of a removal that did not happen.
        locked_away(world, field, std::move(done));
      });
}

// Whether an entry is there at all, locked ones included: lookups and removals pass over an entry
// of a locked keyring without a word, which must not read as "no login".
void locked_away(const std::string& world, std::string_view field, Done done) {
  auto name = std::make_shared<std::string>(account(world, field));
  run(
      [name](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        // SEARCH_ALL without the unlock and load flags lists locked entries as well, raises no
        // unlock prompt and fetches no secrets.
        secret_password_search(schema(), SECRET_SEARCH_ALL, c, cb, data, "service", app_id, "username", name->c_str(),
                               nullptr);
      },
      [done = std::move(done)](GAsyncResult* result) {
        if (!result) return done(base::err(timed_out_text));
        GError* raw = nullptr;
        GList* found = secret_password_search_finish(result, &raw);
        Error error(raw);
        // Noted before the list is freed. An empty list is a null pointer, which g_list_free_full
        // accepts.
        const bool any = found != nullptr;
        g_list_free_full(found, g_object_unref);
        if (error) return done(base::err(keychain_error(error.get())));
        if (any) return done(base::err(std::string(locked_text)));
        done({});
      });
}

void store(const std::string& world, std::string_view field, std::string value, Done done) {
  struct Args {
    std::string name, label, secret;
  };
  // The label is what a keyring manager shows, such as "Brask password for Avalon". Entries are
  // found by their attributes and not by this text.
  auto args = std::make_shared<Args>(
      Args{account(world, field), "Brask " + std::string(field) + " for " + world, std::move(value)});
  run(
      [args](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        // Storing under attributes that already exist in the collection updates that entry, so a
        // changed password leaves no duplicate.
        secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, args->label.c_str(), args->secret.c_str(), c, cb,
                              data, "service", app_id, "username", args->name.c_str(), nullptr);
      },
      [args, done = std::move(done)](GAsyncResult* result) {
        if (!result) return done(base::err(timed_out_text));
        GError* raw = nullptr;
        secret_password_store_finish(result, &raw);
        Error error(raw);
        if (error) return done(base::err(keychain_error(error.get())));
        done({});
      });
}

}  // namespace

void write_field(std::string world, std::string field, std::string value, Done done) {
  with_service([world = std::move(world), field = std::move(field), value = std::move(value),
                done = std::move(done)](std::optional<std::string> failure) mutable {
    if (failure) return done(base::err(std::move(*failure)));
    // An empty value takes the removal path, so an empty user name or password is never stored as
    // an entry.
    if (value.empty()) return clear(world, field, std::move(done));  // a missing entry is no error
    store(world, field, std::move(value), std::move(done));
  });
}

void set(std::string world, std::string username, std::string password, Done done) {
  // A copy, because `world` is moved into the callback within the same call and the order in which
  // arguments are evaluated is not fixed.
  const std::string first = world;
  write_field(first, std::string(username_field), std::move(username),
              [world = std::move(world), password = std::move(password), done = std::move(done)](base::Status written) mutable {
                // A failed password write leaves the new user name in place: the two entries are
                // written one after the other and nothing is rolled back.
                if (!written) return done(std::move(written));
                write_field(std::move(world), std::string(password_field), std::move(password), std::move(done));
              });
}

void get(std::string world, std::function<void(LoginRead)> done) {
  with_service([world = std::move(world), done = std::move(done)](std::optional<std::string> failure) mutable {
    if (failure) return done(base::err(std::move(*failure)));
    // lookup() takes the name by reference, and `world` is already moved into the callback by the
    // time it reads it.
    const std::string w = world;
    lookup(w, username_field,
           [world = std::move(world), done = std::move(done)](base::Result<std::optional<std::string>> user) mutable {
             if (!user) return done(base::err(user.take_error()));
             // Without a user name there is no login to return, so the password is not asked for.
             if (!*user) return done(std::optional<Login>());
             lookup(world, password_field,
                    [username = std::move(**user), done = std::move(done)](
                        base::Result<std::optional<std::string>> pass) mutable {
                      if (!pass) return done(base::err(pass.take_error()));
                      if (!*pass) return done(std::optional<Login>());
                      done(std::optional<Login>(Login{std::move(username), std::move(**pass)}));
                    });
           });
  });
}

void remove(std::string world, Done done) {
  with_service([world = std::move(world), done = std::move(done)](std::optional<std::string> failure) mutable {
    if (failure) return done(base::err(std::move(*failure)));
    const std::string w = world;
    clear(w, username_field, [world = std::move(world), done = std::move(done)](base::Status first) mutable {
      // The password goes too when the user name could not: two entries, two chances.
      clear(world, password_field, [first = std::move(first), done = std::move(done)](base::Status second) mutable {
        // The first failure wins: if both removals fail, the user name's error is reported, and if
        // only the password's fails, that one is.
        done(first ? std::move(second) : std::move(first));
      });
    });
  });
}

}  // namespace creds
