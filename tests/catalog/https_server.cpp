/*
 * Runs a TLS server inside the test process. The constructor makes the certificates, listens on a
 * free loopback port and starts a thread that accepts connections. Each accepted connection gets a
 * worker, which reads one request, records it, looks up the answer by path and sends it with the
 * chosen fault. mu_ guards the answers, the recorded requests and the user agent, which workers
 * share with the test. stopping_ ends the accept loop and releases stalled workers, and the
 * destructor waits for them all.
 */
#include "catalog/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

#include <openssl/ssl.h>

#include "support/test_ca.hpp"

namespace testing_https {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// Defined here so that the header needs no OpenSSL types. SSL_CTX_free accepts null, so a
// constructor that throws before the context exists still cleans up.
struct Server::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

Server::Server() : tls_(std::make_unique<Tls>()) {
  // A client that hangs up mid-body must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  auto ca = testing_support::Certificate::make({"Brask test CA", {}, -3600, 24 * 3600, true});
  auto cert = testing_support::Certificate::make(
      {"127.0.0.1", {"IP:127.0.0.1"}, -3600, 24 * 3600, false}, &ca);
  ca_pem_ = ca.pem();
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  check(tls_->ctx && SSL_CTX_use_certificate(tls_->ctx, cert.cert()) == 1 &&
            SSL_CTX_use_PrivateKey(tls_->ctx, cert.key()) == 1,
        "context");

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  check(listen_fd_ >= 0, "socket");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below for base().
  addr.sin_port = 0;
  check(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listen_fd_, 16) == 0, "listen");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the thread uses the listening socket and the TLS context at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

Server::~Server() {
  stopping_ = true;
  // The acceptor is joined first: it alone adds to workers_, so the list cannot grow during the
  // loop below. The socket is closed once nothing polls it any more.
  acceptor_.join();
  for (auto& w : workers_) w.join();
  ::close(listen_fd_);
}

void Server::set(const std::string& path, Answer answer) {
  std::lock_guard lock(mu_);
  answers_[path] = std::move(answer);
}

std::string Server::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> Server::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::string Server::last_user_agent() const {
  std::lock_guard lock(mu_);
  return user_agent_;
}

void Server::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // accept alone could block forever. The 20 ms limit makes the loop look at stopping_ again
    // soon.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void Server::serve(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  auto wait_for_stop = [this] {
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // A client that rejects the certificate fails here, so its connection leaves no entry in
  // requests_.
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buf[4096];
    // Reads up to the blank line that ends the head. The size limit and a failed read also end the
    // loop, and whatever has arrived by then is used.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    auto line_end = request.find("\r\n");
    std::string line = request.substr(0, line_end);
    std::string path;
    // In "GET /x HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from
    // position 4.
    if (auto a = line.find(' '); a != std::string::npos) {
      auto b = line.find(' ', a + 1);
      path = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    }
    Answer answer{404, "missing", {}, Fault::none};
    {
      std::lock_guard lock(mu_);
      requests_.push_back(line);
      if (auto ua = request.find("\r\nUser-Agent: "); ua != std::string::npos) {
        // 14 is the length of the searched text, line break included. The search is
        // case-sensitive, so a header spelled in lower case is not recorded.
        auto start = ua + 14;
        user_agent_ = request.substr(start, request.find("\r\n", start) - start);
      }
      // The answer is copied under the lock and sent after its release, so a stalled worker does
      // not block set() or requests().
      if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
    }
    if (answer.fault == Fault::stall_head) {
      wait_for_stop();
    } else {
      // Content-Length gives the full size for each fault, which is how a client can notice that a
      // body was cut.
      std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                         reason(answer.status) + "\r\nContent-Length: " +
                         std::to_string(answer.body.size()) + "\r\nConnection: close\r\n";
      if (!answer.location.empty()) head += "Location: " + answer.location + "\r\n";
      head += "\r\n";
      SSL_write(ssl, head.data(), static_cast<int>(head.size()));
      if (answer.fault == Fault::stall_body) {
        wait_for_stop();
      } else {
        std::size_t send = answer.fault == Fault::cut_body ? answer.body.size() / 2
                                                           : answer.body.size();
        for (std::size_t off = 0; off < send;) {
          int n = SSL_write(ssl, answer.body.data() + off,
                            static_cast<int>(std::min<std::size_t>(send - off, 1 << 16)));
          if (n <= 0) break;
          // A write may take less than the whole body, so the offset moves by what was really
          // sent.
          off += static_cast<std::size_t>(n);
        }
        // A cut body also ends without the TLS closing notice, so the client sees a broken
        // connection and not an orderly end.
        if (answer.fault != Fault::cut_body) SSL_shutdown(ssl);
      }
    }
  }
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace testing_https
