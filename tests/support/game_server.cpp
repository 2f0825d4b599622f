/*
 * Runs a scripted telnet game server on a local port, with or without TLS, for tests to connect a
 * client to. One background thread runs the io_context: accept_loop creates a Conn and a Record
 * per client, serve plays the script step by step, and read_loop collects what the client sends.
 * The test thread sees records and failures through the mutex and waits on the condition variable,
 * while script steps wait on the connection's timer. The constructor starts the thread, and the
 * destructor must stop and join it before the state goes away.
 */
#include "support/game_server.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <algorithm>
#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl.hpp>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/test_ca.hpp"

namespace testing_game {

using asio::ip::tcp;
namespace t = telnet;

Send line(std::string_view text) { return Send{std::string(text) + "\r\n"}; }
Send bytes(std::initializer_list<unsigned char> raw) { return Send{std::string(raw.begin(), raw.end())}; }
Negotiate will(unsigned char option) { return {t::WILL, option}; }
Negotiate wont(unsigned char option) { return {t::WONT, option}; }
Negotiate do_(unsigned char option) { return {t::DO, option}; }
Negotiate dont(unsigned char option) { return {t::DONT, option}; }
Send tls_record() { return bytes({0x16, 0x03, 0x01, 0x00, 0x2a, 0x02, 0x00}); }

namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
// Floods and bombs go out in writes of this size, so the client reads many full buffers.
constexpr std::size_t write_piece = 64 * 1024;

// Frames a subnegotiation as IAC SB option body IAC SE. The body is copied as it stands, so it
// must not contain a bare IAC byte.
std::string sub(unsigned char option, std::string_view body) {
  std::string out{char(t::IAC), char(t::SB), char(option)};
  out += body;
  out += char(t::IAC);
  out += char(t::SE);
  return out;
}

std::string command(unsigned char verb, unsigned char option) {
  return {char(t::IAC), char(verb), char(option)};
}

// Gives lower-case hex pairs joined by colons, such as "0a:ff:10".
std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  std::string out;
  // Room for a colon, two digits and the terminating NUL.
  char pair[4];
  for (unsigned int i = 0; i < len; ++i) {
    std::snprintf(pair, sizeof pair, i ? ":%02x" : "%02x", digest[i]);
    out += pair;
  }
  return out;
}

// The client's bytes with telnet commands taken out, cut into lines.
class LineSplitter {
 public:
  // The state and the unfinished line survive between calls, so a command or a line cut in two by
  // a read is still understood. Only completed lines are appended.
  void feed(std::string_view in, std::vector<std::string>& lines) {
    for (char ch : in) {
      auto c = static_cast<unsigned char>(ch);
      switch (state_) {
        case State::data:
          if (c == t::IAC) state_ = State::iac;
          else data(ch, lines);
          break;
        case State::iac:
          // A doubled IAC is an escaped data byte 255. Verbs from WILL upward take one option byte
          // more; other commands end here.
          if (c == t::IAC) data(ch, lines), state_ = State::data;
          else if (c == t::SB) state_ = State::sb;
          else if (c >= t::WILL) state_ = State::option;
          else state_ = State::data;
          break;
        case State::option: state_ = State::data; break;
        case State::sb: if (c == t::IAC) state_ = State::sb_iac; break;
        // Only IAC SE ends a subnegotiation; an IAC followed by anything else belongs to its body.
        case State::sb_iac: state_ = c == t::SE ? State::data : State::sb; break;
      }
    }
  }

 private:
  // Ends a line at LF and drops one CR before it, so "look\r\n" gives "look". NUL bytes are
  // dropped, as telnet may send one after a CR.
  void data(char ch, std::vector<std::string>& lines) {
    if (ch == '\n') {
      if (!current_.empty() && current_.back() == '\r') current_.pop_back();
      lines.push_back(std::move(current_));
      // A moved-from string has unspecified content, so it is emptied before the next line is
      // collected.
      current_.clear();
    } else if (ch != '\0') {
      current_ += ch;
    }
  }
  enum class State { data, iac, option, sb, sb_iac } state_ = State::data;
  std::string current_;
};

}  // namespace

// The mutex guards records and failures, which both threads use. Sockets and connections belong to
// the server thread; the options, port and certificates are set before that thread starts.
struct GameServer::Impl {
  struct Conn;

  // Declared first so that it is destroyed last: the coroutine frames it still holds own the
  // connections, whose sockets and records must outlive nothing here but the io_context itself.
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<Record> records;
  std::vector<std::string> failures;

  Options options;
  std::optional<testing_support::Certificate> ca, leaf;
  std::string ca_pem, leaf_der;

  std::optional<asio::ssl::context> ssl;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  // Server thread only. Held until the server stops, so a connection outlives its script and
  // its reader (a client that is no longer read must still find the socket open).
  std::vector<std::shared_ptr<Conn>> live;
  std::thread thread;

  explicit Impl(Options o);
  void stop();
  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve(std::shared_ptr<Conn> conn);
  asio::awaitable<void> read_loop(std::shared_ptr<Conn> conn);
  asio::awaitable<bool> run_step(Conn& conn, const Step& step);
  asio::awaitable<bool> drop(Conn& conn, How how);

  // Stores a failure, wakes waiting tests and then calls the event hook. The hook runs on the
  // caller's thread without the mutex, so it may query the server, but while it blocks no
  // connection makes progress. Callers must not hold mu, since a failure locks it here.
  void report(std::size_t index, Event::Kind kind, std::string text) {
    if (kind == Event::failure) {
      std::lock_guard lock(mu);
      failures.push_back("connection " + std::to_string(index) + ": " + text);
    }
    changed.notify_all();
    if (options.on_event) options.on_event(Event{index, kind, std::move(text)});
  }

  template <class Pred>
  bool wait(milliseconds bound, Pred pred) const {
    // The predicate runs with mu held and so must not lock it again. It is tested before the first
    // sleep, so a state already reached returns at once.
    std::unique_lock lock(mu);
    return changed.wait_for(lock, bound, pred);
  }
};

// One client connection, with either plain or tls filled in. It is shared by the script coroutine,
// the reader coroutine and the list of live connections.
struct GameServer::Impl::Conn {
  Conn(Impl& s, std::size_t i, tcp::socket socket) : server(s), index(i), wake(s.io) {
    if (s.ssl) tls.emplace(std::move(socket), *s.ssl);
    else plain.emplace(std::move(socket));
  }
  ~Conn() {
    // The stream may be freed only after deflateInit ran, which the flag records.
    if (deflating) deflateEnd(&z);
  }
  tcp::socket& socket() { return plain ? *plain : tls->next_layer(); }

  Impl& server;
  std::size_t index;
  std::optional<tcp::socket> plain;
  std::optional<asio::ssl::stream<tcp::socket>> tls;
  asio::steady_timer wake;  // cancelled whenever the client sent something or closed
  bool reading = true;
  bool reader_done = false;
  // Tells serve to end the script without reporting it as finished.
  bool dropped = false;
  // Where the next Expect and ExpectRaw begin to look: an index into the record's lines and an
  // offset into its raw bytes. Each match moves its cursor on, so one piece of input cannot
  // satisfy two steps of the same kind.
  std::size_t line_cursor = 0, raw_cursor = 0;
  LineSplitter splitter;
  // Zeroed because deflateInit reads the allocator fields, where null selects zlib's own.
  z_stream z{};
  bool deflating = false;

  void stop_reading() {
    // Cleared before the cancel, so the reader stops even if its wait had already completed and
    // there was nothing left to cancel.
    reading = false;
    asio::error_code ignored;
    // Only the reader has an operation pending while a step runs.
    socket().cancel(ignored);
  }

  // Sends all the bytes, compressed once MCCP2 is on, and reports a failed write. The view is not
  // copied in the plain case, so the caller must keep its data alive until the await ends.
  asio::awaitable<bool> write(std::string_view bytes) {
    std::string packed;
    if (deflating) {
      // deflate is called just once, so the buffer needs room for the worst case and for the flush
      // marker.
      packed.resize(deflateBound(&z, bytes.size()) + 64);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      z.avail_in = static_cast<uInt>(bytes.size());
      z.next_out = reinterpret_cast<Bytef*>(packed.data());
      z.avail_out = static_cast<uInt>(packed.size());
      // The sync flush pushes everything out to a byte boundary, so the client can inflate this
      // write without waiting for the next. The stream itself continues from write to write.
      deflate(&z, Z_SYNC_FLUSH);
      packed.resize(packed.size() - z.avail_out);
      bytes = packed;
    }
    asio::error_code ec;
    if (tls) std::tie(ec, std::ignore) = co_await asio::async_write(*tls, asio::buffer(bytes), use_tuple);
    else std::tie(ec, std::ignore) = co_await asio::async_write(*plain, asio::buffer(bytes), use_tuple);
    if (ec) server.report(index, Event::failure, "write failed: " + ec.message());
    co_return !ec;
  }

  // Waits, within the bound, until `ready` holds for this connection's record.
  template <class Ready>
  asio::awaitable<bool> until(milliseconds bound, Ready ready) {
    // Fixed once: repeated wake-ups by the reader must not extend the bound.
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      {
        std::lock_guard lock(server.mu);
        // Runs under the mutex, so ready must not take it. The record is looked up afresh each
        // time because a new connection can move the vector's elements.
        if (ready(server.records[index])) co_return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) co_return false;
      // The reader's cancel ends this wait early; as_tuple returns that error as a value, and the
      // loop simply looks again. No wake-up is lost between the check and the wait, since both
      // coroutines run on one thread and nothing suspends in between.
      wake.expires_at(deadline);
      co_await wake.async_wait(use_tuple);
    }
  }
};

GameServer::Impl::Impl(Options o) : options(std::move(o)) {
  if (options.tls != Tls::none) {
    using testing_support::Certificate;
    // Made for every kind of TLS, though the self-signed leaf below is not signed by it.
    ca = Certificate::make({"Brask game CA", {}, -3600, 24 * 3600, true});
    std::vector<std::string> here{"IP:127.0.0.1", "DNS:localhost"};
    switch (options.tls) {
      case Tls::own_ca: leaf = Certificate::make({"127.0.0.1", here, -3600, 24 * 3600, false}, &*ca); break;
      case Tls::self_signed: leaf = Certificate::make({"127.0.0.1", here, -3600, 24 * 3600, false}); break;
      case Tls::expired:
        // Both ends of the validity lie in the past, from 259200 to 86400 seconds ago, while names
        // and issuer match own_ca; so only the dates are wrong.
        leaf = Certificate::make({"127.0.0.1", here, -3 * 24 * 3600, -24 * 3600, false}, &*ca);
        break;
      case Tls::wrong_name:
        leaf = Certificate::make({"wrong.example", {"DNS:wrong.example"}, -3600, 24 * 3600, false}, &*ca);
        break;
      case Tls::none: break;
    }
    ca_pem = ca->pem();
    leaf_der = leaf->der();
    ssl.emplace(asio::ssl::context::tls_server);
    SSL_CTX* ctx = ssl->native_handle();
    if (SSL_CTX_use_certificate(ctx, leaf->cert()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, leaf->key()) != 1)
      throw std::runtime_error("game server: certificate");
  }
  // Port 0 lets the system pick a free one, which is read back after the bind. Servers in parallel
  // tests therefore do not collide.
  tcp::endpoint here(asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(here.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(here);
  // Listening starts before the constructor returns, so a client may connect at once and wait in
  // the backlog.
  acceptor.listen();
  port = acceptor.local_endpoint().port();
  // Spawned before the thread starts, because run returns immediately when the io_context has no
  // work.
  asio::co_spawn(io, accept_loop(), asio::detached);
  thread = std::thread([this] {
    // An exception that escapes a handler leaves run, which may then be called again. It is
    // reported under index 0 whatever its source, and the loop goes on until run returns normally.
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        report(0, Event::failure, std::string("server: ") + e.what());
      }
    }
  });
}

void GameServer::Impl::stop() {
  // Posted so that the sockets are closed on the thread that uses them.
  asio::post(io, [this] {
    asio::error_code ignored;
    acceptor.close(ignored);
    for (auto& conn : live) conn->socket().close(ignored);
    // Handlers still queued do not run; their coroutine frames are destroyed with the io_context.
    io.stop();
  });
  // After the join nothing else touches the members, so they can be destroyed.
  thread.join();
}

asio::awaitable<void> GameServer::Impl::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
    // Any accept error ends the loop; closing the acceptor in stop causes one.
    if (ec) co_return;
    std::size_t index;
    {
      std::lock_guard lock(mu);
      // Records are only ever appended, so this index stays valid for the connection's whole life.
      index = records.size();
      records.emplace_back();
    }
    auto conn = std::make_shared<Conn>(*this, index, std::move(socket));
    live.push_back(conn);
    report(index, Event::opened, {});
    // Runs on its own, so accepting goes on while this client's script plays.
    asio::co_spawn(io, serve(conn), asio::detached);
  }
}

asio::awaitable<void> GameServer::Impl::serve(std::shared_ptr<Conn> conn) {
  if (conn->tls) {
    auto [ec] = co_await conn->tls->async_handshake(asio::ssl::stream_base::server, use_tuple);
    if (ec) {
      {
        std::lock_guard lock(mu);
        // A failed handshake is kept in the record, not in the failures, so a test can expect it.
        // It also counts as a close, which releases anyone waiting for the client to go.
        records[conn->index].tls_error = ec.message();
        records[conn->index].client_closed = true;
      }
      report(conn->index, Event::closed, {});
      co_return;
    }
  }
  // Started before the script, and also when there is none, so the client's bytes are recorded in
  // either case.
  asio::co_spawn(io, read_loop(conn), asio::detached);
  const Script* script = nullptr;
  // The last script repeats for later connections: with two scripts, connections 0, 1, 2 and 3 get
  // scripts 0, 1, 1 and 1.
  if (!options.scripts.empty())
    script = &options.scripts[std::min(conn->index, options.scripts.size() - 1)];
  if (!script) co_return;
  for (const Step& step : *script)
    if (!co_await run_step(*conn, step) || conn->dropped) co_return;
  // Reached only when every step succeeded and none of them dropped the connection.
  report(conn->index, Event::finished, {});
}

// Records what the client sends until it closes, an error occurs or reading is stopped. Raw bytes
// are kept whole, telnet commands included, while lines hold just the text.
asio::awaitable<void> GameServer::Impl::read_loop(std::shared_ptr<Conn> conn) {
  char buffer[16 * 1024];
  if (conn->plain) {
    asio::error_code ignored;
    // read_some below must not block, since that would stall the server's single thread; a false
    // readiness then shows up as would_block.
    conn->plain->non_blocking(true, ignored);
  }
  while (conn->reading) {
    asio::error_code ec;
    std::size_t n = 0;
    if (conn->tls) {
      // Readiness of the socket says little here, because the TLS layer may already hold decrypted
      // bytes.
      std::tie(ec, n) = co_await conn->tls->async_read_some(asio::buffer(buffer), use_tuple);
    } else {
      // Waiting for readiness, then reading, lets StopReading cancel the wait without losing
      // bytes a cancelled read might have taken.
      std::tie(ec) = co_await conn->plain->async_wait(tcp::socket::wait_read, use_tuple);
      if (!ec && conn->reading) {
        n = conn->plain->read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block) continue;
      }
    }
    // Our own cancel (StopReading) or close (a drop, the server stopping).
    if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) break;
    if (!conn->reading) break;
    std::vector<std::string> fresh;
    {
      std::lock_guard lock(mu);
      Record& record = records[conn->index];
      // Any other error, a reset as well as an orderly end, counts as the client having closed.
      if (ec || n == 0) {
        record.client_closed = true;
      } else {
        record.raw.append(buffer, n);
        conn->splitter.feed({buffer, n}, fresh);
        record.lines.insert(record.lines.end(), fresh.begin(), fresh.end());
      }
    }
    // Wakes a script step waiting in until, after the record is updated and the mutex released.
    conn->wake.cancel();
    for (auto& l : fresh) report(conn->index, Event::line, std::move(l));
    if (ec || n == 0) {
      report(conn->index, Event::closed, {});
      break;
    }
    // Bytes that complete no line produce no report, so tests waiting for raw bytes are woken
    // here.
    changed.notify_all();
  }
  conn->reader_done = true;
}

namespace {

// The bytes of the steps that only write. Kept out of the coroutine: g++ 12 destroys some
// temporaries of a co_await expression twice, so coroutines here await only named values.
std::optional<std::string> wire_bytes(const Step& step) {
  if (auto* s = std::get_if<Send>(&step)) return s->bytes;
  if (auto* n = std::get_if<Negotiate>(&step)) return command(n->command, n->option);
  if (auto* g = std::get_if<Gmcp>(&step))
    return sub(t::GMCP, g->json.empty() ? g->package : g->package + " " + g->json);
  if (auto* m = std::get_if<Mssp>(&step)) {
    std::string body;
    // In MSSP byte 1 comes before a variable's name and byte 2 before its value.
    for (const auto& [name, value] : m->vars) body += '\x01' + name + '\x02' + value;
    return sub(t::MSSP, body);
  }
  if (auto* c = std::get_if<CharsetRequest>(&step)) {
    // Byte 1 is the request. Each name follows its own separator, so two names A and B give ";A;B"
    // after it.
    std::string body = "\x01";
    for (const auto& name : c->names) body += ";" + name;
    return sub(t::CHARSET, body);
  }
  if (std::holds_alternative<TtypeSend>(step)) return sub(t::TTYPE, "\x01");
  if (auto* p = std::get_if<Prompt>(&step))
    return p->text + char(t::IAC) + char(p->mark == Mark::ga ? t::GA : t::EOR);
  // Steps that wait, compress or close are left to run_step.
  return std::nullopt;
}

std::string flood_text(std::size_t from, std::size_t to, bool coloured) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (coloured) out += "\x1b[1;" + std::to_string(31 + i % 7) + "m";
    out += "Line " + std::to_string(i) + " of the flood, with some words to match.";
    if (coloured) out += "\x1b[0m";
    out += "\r\n";
  }
  return out;
}

std::string within_text(milliseconds bound) { return " within " + std::to_string(bound.count()) + " ms"; }

}  // namespace

// Performs one step and returns whether the script may go on. Steps that are plain bytes are
// written first; the rest are matched one kind at a time.
asio::awaitable<bool> GameServer::Impl::run_step(Conn& conn, const Step& step) {
  if (auto simple = wire_bytes(step)) {
    std::string out = std::move(*simple);
    // Reported before the write, so the event cannot come later than the client's reaction to the
    // bytes.
    if (std::holds_alternative<Send>(step)) report(conn.index, Event::sending, {});
    bool ok = co_await conn.write(out);
    co_return ok;
  }
  if (auto* e = std::get_if<Expect>(&step)) {
    auto ready = [&](const Record& r) {
      // Lines that do not match are skipped for good. With a, b and c received, expecting b leaves
      // the cursor at c, and a later Expect for a needs a new a.
      for (; conn.line_cursor < r.lines.size(); ++conn.line_cursor)
        if (r.lines[conn.line_cursor] == e->line) return ++conn.line_cursor, true;
      return false;
    };
    bool ok = co_await conn.until(e->within, ready);
    if (!ok) {
      conn.dropped = true;
      report(conn.index, Event::failure, "expected the line \"" + e->line + "\"" + within_text(e->within));
      asio::error_code ignored;
      // Closing shows the client at once that the script has failed, instead of leaving it to
      // wait.
      conn.socket().close(ignored);
    }
    co_return ok;
  }
  if (auto* e = std::get_if<ExpectRaw>(&step)) {
    auto ready = [&](const Record& r) {
      // The cursor moves only on a match, so bytes that arrive split over two reads are still
      // found on the next look.
      auto at = r.raw.find(e->bytes, conn.raw_cursor);
      if (at == std::string::npos) return false;
      conn.raw_cursor = at + e->bytes.size();
      return true;
    };
    bool ok = co_await conn.until(e->within, ready);
    if (!ok) report(conn.index, Event::failure, "expected raw bytes" + within_text(e->within));
    co_return ok;
  }
  if (auto* e = std::get_if<ExpectClose>(&step)) {
    auto ready = [](const Record& r) { return r.client_closed; };
    bool ok = co_await conn.until(e->within, ready);
    if (!ok) report(conn.index, Event::failure, "expected the client to close" + within_text(e->within));
    co_return ok;
  }
  if (auto* p = std::get_if<Pause>(&step)) {
    asio::steady_timer timer(io, p->duration);
    co_await timer.async_wait(use_tuple);
    co_return true;
  }
  if (std::holds_alternative<StartMccp2>(step)) {
    // The start command must go out uncompressed, so the deflate stream is opened only after this
    // write. A second StartMccp2 keeps the stream already running.
    std::string start = sub(t::MCCP2, "");
    if (!co_await conn.write(start)) co_return false;
    if (!conn.deflating) {
      deflateInit(&conn.z, Z_BEST_COMPRESSION);
      conn.deflating = true;
    }
    co_return true;
  }
  if (auto* b = std::get_if<Bomb>(&step)) {
    if (!conn.deflating) {
      report(conn.index, Event::failure, "a bomb needs StartMccp2 first");
      co_return false;
    }
    std::string piece(write_piece, b->fill);
    for (std::size_t sent = 0; sent < b->inflated_bytes; sent += piece.size()) {
      // substr shortens the last piece: for 100000 bytes the writes are 65536 and 34464.
      std::string_view part = std::string_view(piece).substr(0, b->inflated_bytes - sent);
      if (!co_await conn.write(part)) co_return false;
    }
    co_return true;
  }
  if (auto* f = std::get_if<Flood>(&step)) {
    // About 1,000 lines per write.
    constexpr std::size_t per_write = 1000;
    // 2,500 lines go out as 1,000, 1,000 and 500.
    for (std::size_t from = 0; from < f->lines; from += per_write) {
      std::string out = flood_text(from, std::min(f->lines, from + per_write), f->coloured);
      if (!co_await conn.write(out)) co_return false;
    }
    co_return true;
  }
  if (std::holds_alternative<StopReading>(step)) {
    conn.stop_reading();
    co_return true;
  }
  if (auto* d = std::get_if<Drop>(&step)) {
    bool ok = co_await drop(conn, d->how);
    co_return ok;
  }
  report(conn.index, Event::failure, "unknown step");
  co_return false;
}

asio::awaitable<bool> GameServer::Impl::drop(Conn& conn, How how) {
  asio::error_code ignored;
  auto& sock = conn.socket();
  // Set before any wait, so the script ends here whether or not the drop succeeds.
  conn.dropped = true;
  // Bounds the waits below by closing what they wait on.
  asio::steady_timer bound(io, generous);
  auto arm = [&] {
    bound.async_wait([&sock](asio::error_code ec) {
      // Cancelling the bound timer arrives as an error and leaves the socket alone; only a real
      // timeout cancels the wait.
      if (!ec) sock.cancel();
    });
  };
  switch (how) {
    case How::fin:
      // Closes the sending half only, so the reader still records what the client sends and when
      // it closes.
      sock.shutdown(tcp::socket::shutdown_send, ignored);
      co_return true;
    case How::reset:
      conn.stop_reading();
      // With a linger time of zero, close discards unsent data and sends a reset instead of a
      // normal end.
      sock.set_option(asio::socket_base::linger(true, 0), ignored);
      sock.close(ignored);
      co_return true;
    case How::unread: {
      conn.stop_reading();
      arm();
      auto [ec] = co_await sock.async_wait(tcp::socket::wait_read, use_tuple);
      bound.cancel();
      // The socket also becomes readable when the client closes, so the count of waiting bytes
      // decides. Closing with such bytes unread is what this drop is about, and the reader was
      // stopped to leave them there.
      bool unread = !ec && sock.available(ignored) > 0;
      if (!unread) report(conn.index, Event::failure, "nothing of the client's lay unread");
      sock.close(ignored);
      co_return unread;
    }
    case How::close_notify: {
      if (!conn.tls) {
        report(conn.index, Event::failure, "close_notify on a plain connection");
        co_return false;
      }
      conn.stop_reading();
      arm();
      // Sends close_notify; the client's answer or its close ends the wait.
      co_await conn.tls->async_shutdown(use_tuple);
      bound.cancel();
      sock.shutdown(tcp::socket::shutdown_send, ignored);
      {
        std::lock_guard lock(mu);
        // The reader has stopped and cannot record the close, so it is done here.
        records[conn.index].client_closed = true;
      }
      report(conn.index, Event::closed, {});
      co_return true;
    }
  }
  co_return false;
}

GameServer::GameServer(Script script) : GameServer(Tls::none, std::move(script)) {}

GameServer::GameServer(Tls tls, Script script) : GameServer([&] {
  Options options;
  options.tls = tls;
  options.scripts.push_back(std::move(script));
  return options;
}()) {}

GameServer::GameServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Must run before impl_ is destroyed, as destroying a thread that is still joinable ends the
// program.
GameServer::~GameServer() { impl_->stop(); }

// No lock needed: the port is set in the constructor before the thread starts and does not change
// afterwards.
std::uint16_t GameServer::port() const { return impl_->port; }
const std::string& GameServer::ca_pem() const { return impl_->ca_pem; }
const std::string& GameServer::leaf_der() const { return impl_->leaf_der; }
std::string GameServer::leaf_fingerprint() const {
  // Without TLS there is no certificate, and the fingerprint is empty.
  return impl_->leaf_der.empty() ? std::string() : sha256_hex(impl_->leaf_der);
}

std::size_t GameServer::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->records.size();
}

bool GameServer::wait_for_connections(std::size_t count, milliseconds bound) const {
  return impl_->wait(bound, [&] { return impl_->records.size() >= count; });
}

Record GameServer::record(std::size_t connection) const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy, so the caller can read it while the server goes on; an index not yet connected
  // gives an empty record.
  return connection < impl_->records.size() ? impl_->records[connection] : Record{};
}

bool GameServer::wait_for_sent(std::size_t connection, std::string_view bytes,
                               milliseconds bound) const {
  return impl_->wait(bound, [&] {
    // The index is checked inside the predicate, so a test may wait on a connection that has yet
    // to arrive.
    return connection < impl_->records.size() &&
           impl_->records[connection].raw.find(bytes) != std::string::npos;
  });
}

bool GameServer::wait_for_line(std::size_t connection, std::string_view line,
                               milliseconds bound) const {
  return impl_->wait(bound, [&] {
    if (connection >= impl_->records.size()) return false;
    const auto& lines = impl_->records[connection].lines;
    // Looks through every line received so far, independent of the script's own cursor.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  });
}

bool GameServer::wait_for_client_close(std::size_t connection, milliseconds bound) const {
  return impl_->wait(bound, [&] {
    return connection < impl_->records.size() && impl_->records[connection].client_closed;
  });
}

std::vector<std::string> GameServer::failures() const {
  std::lock_guard lock(impl_->mu);
  return impl_->failures;
}

}  // namespace testing_game
