/*
 * Runs an HTTP/1.1 server on a loopback port inside the test process. The constructor binds,
 * listens and starts an acceptor thread, which polls for connections and gives each one a worker
 * thread. A worker reads one request, takes the scripted answer and records the request under one
 * lock, then writes the answer with whatever fault it carries and closes. The mutex guards the
 * answers and the recorded requests. The atomic stop flag, set by the destructor, ends the accept
 * loop and releases the workers that a stall fault is holding.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <openssl/ssl.h>

#include "support/test_ca.hpp"

namespace testing_http {
namespace {

// A request body past this is no test's; the server stops reading there.
constexpr std::size_t max_request_bytes = 64 * 1024 * 1024;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// One accepted connection, plain or TLS.
class Conn {
 public:
  Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  // Both calls return zero or less at the end of the stream or on an error, so callers need one
  // test for either transport.
  int read(char* buf, int n) { return ssl_ ? SSL_read(ssl_, buf, n) : static_cast<int>(::recv(fd_, buf, n, 0)); }
  bool write(const char* data, std::size_t n) {
    for (std::size_t off = 0; off < n;) {
      // A write may take only part of a chunk, so the offset advances by what went out. The cap
      // keeps the length within an int: 150000 bytes go as 65536, 65536 and 18928 when each write
      // takes its whole chunk.
      const int chunk = static_cast<int>(std::min<std::size_t>(n - off, 1 << 16));
      const int w = ssl_ ? SSL_write(ssl_, data + off, chunk)
                         : static_cast<int>(::send(fd_, data + off, chunk, MSG_NOSIGNAL));
      if (w <= 0) return false;
      off += static_cast<std::size_t>(w);
    }
    return true;
  }
  // Sends the TLS close_notify, by which a client tells a complete stream from a truncated one;
  // serve() leaves it out for a cut body.
  void finish() {
    if (ssl_) SSL_shutdown(ssl_);
  }

 private:
  int fd_;
  SSL* ssl_;
};

}  // namespace

// Binding to port 0 makes the kernel pick a free port, which getsockname reads back. The socket
// never listens, so a connection there is refused unless something else takes the port first.
std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  return std::nullopt;
}

// Defined here so that the header needs no OpenSSL. For plain HTTP ctx stays null, which
// SSL_CTX_free accepts.
struct Server::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

Server::Server(Scheme scheme) : scheme_(scheme), tls_(std::make_unique<Tls>()) {
  // A client that hangs up mid-body must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (scheme_ == Scheme::https) {
    auto ca = testing_support::Certificate::make({"Brask test CA", {}, -3600, 24 * 3600, true});
    auto cert = testing_support::Certificate::make(
        {"127.0.0.1", {"IP:127.0.0.1"}, -3600, 24 * 3600, false}, &ca);
    // Clients must trust this CA to accept the server. The CA's key is dropped at the end of the
    // block, while the context holds its own references to the server certificate and key.
    ca_pem_ = ca.pem();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    check(tls_->ctx && SSL_CTX_use_certificate(tls_->ctx, cert.cert()) == 1 &&
              SSL_CTX_use_PrivateKey(tls_->ctx, cert.key()) == 1,
          "context");
  }

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  check(listen_fd_ >= 0, "socket");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listen_fd_, 16) == 0, "listen");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the thread uses the listening socket and the TLS context.
  acceptor_ = std::thread([this] { accept_loop(); });
}

Server::~Server() {
  stopping_ = true;
  // Only the acceptor adds to workers_, so it must be joined before the list is walked; the socket
  // it polls is closed after that.
  acceptor_.join();
  for (auto& w : workers_) w.join();
  ::close(listen_fd_);
}

void Server::set(const std::string& path, Answer answer) { script(path, {std::move(answer)}); }

void Server::script(const std::string& path, std::vector<Answer> answers) {
  std::lock_guard lock(mu_);
  answers_[path] = std::deque<Answer>(answers.begin(), answers.end());
}

std::string Server::base() const {
  return std::string(scheme_ == Scheme::https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Request> Server::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// The caller holds mu_. A script of 500 then 200 gives 500 once and 200 from then on, since the
// last answer is never popped; an unknown path or an empty script gives 404.
Answer Server::next_answer(const std::string& path) {
  auto it = answers_.find(path);
  if (it == answers_.end() || it->second.empty()) return Answer{404, "missing"};
  Answer answer = it->second.front();
  if (it->second.size() > 1) it->second.pop_front();
  return answer;
}

void Server::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms timeout bounds how long a stop goes unnoticed when no client connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void Server::serve(int fd) {
  SSL* ssl = nullptr;
  if (scheme_ == Scheme::https) {
    ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ::close(fd);
      return;
    }
  }
  Conn conn(fd, ssl);
  auto wait_for_stop = [this] {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  // The head may arrive in pieces, and the last read may already hold the start of the body.
  // Without a blank line by 64 KiB the connection is closed, unanswered and unrecorded.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos && data.size() < 65536) {
    int n = conn.read(buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  if (head_end == std::string::npos) {
    if (ssl) SSL_free(ssl);
    ::close(fd);
    return;
  }
  Request request;
  std::string_view head(data.data(), head_end);
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  auto a = line.find(' ');
  auto b = line.find(' ', a == std::string_view::npos ? 0 : a + 1);
  request.method = std::string(line.substr(0, a));
  if (a != std::string_view::npos) {
    // For "GET /a HTTP/1.1" a is 3 and b is 6, so the target is the 2 characters from offset 4.
    request.target = std::string(line.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1));
    if (b != std::string_view::npos) request.version = std::string(line.substr(b + 1));
  }
  for (std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2; at < head.size();) {
    auto next = head.find("\r\n", at);
    // The head was cut before its final blank line, so the last field has no CRLF of its own and
    // ends with the head.
    if (next == std::string_view::npos) next = head.size();
    std::string_view field = head.substr(at, next - at);
    if (auto colon = field.find(':'); colon != std::string_view::npos) {
      std::string_view value = field.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
    }
    at = next + 2;
  }
  std::size_t length = 0;
  if (auto given = request.header("Content-Length")) length = std::strtoull(given->c_str(), nullptr, 10);
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length && request.body.size() < max_request_bytes) {
    int n = conn.read(buf, sizeof buf);
    if (n <= 0) break;
    request.body.append(buf, static_cast<std::size_t>(n));
  }
  Answer answer;
  {
    // The answer is looked up before the request is moved away. Recording comes before sending, so
    // a client that has its answer will find its request in requests().
    std::lock_guard lock(mu_);
    answer = next_answer(request.target);
    requests_.push_back(std::move(request));
  }
  if (answer.fault == Fault::stall_head) {
    wait_for_stop();
  } else {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                      "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n";
    if (!answer.location.empty()) out += "Location: " + answer.location + "\r\n";
    out += "\r\n";
    if (conn.write(out.data(), out.size())) {
      if (answer.fault == Fault::stall_body) {
        wait_for_stop();
      } else {
        // A cut body of 11 bytes is announced as 11, but only 5 are sent.
        std::size_t send = answer.fault == Fault::cut_body ? answer.body.size() / 2 : answer.body.size();
        if (conn.write(answer.body.data(), send) && answer.fault != Fault::cut_body) conn.finish();
      }
    }
  }
  if (ssl) SSL_free(ssl);
  ::close(fd);
}

}  // namespace testing_http
