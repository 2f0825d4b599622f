#pragma once
// A small HTTP server on 127.0.0.1 for the tests of the program's HTTP clients: over TLS (a
// throw-away CA and server certificate made at start) or plain, answers scripted per path, faults
// that can be switched per answer, and a record of every request: method, target, headers, body.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_http {

enum class Fault {
  none,
  cut_body,     // announce the full length, send half of the body, close
  stall_head,   // accept the request and never answer
  stall_body,   // send the head, then nothing
};

struct Answer {
  Answer(int status_ = 200, std::string body_ = {}, std::string location_ = {},
         Fault fault_ = Fault::none)
      : status(status_), body(std::move(body_)), location(std::move(location_)), fault(fault_) {}
  int status;
  std::string body;
  std::string location;  // a Location header, for redirects
  Fault fault;
};

struct Request {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  std::string line() const { return method + " " + target + " " + version; }
  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class Scheme { https, http };

// A port of 127.0.0.1 on which nothing listens (it was free a moment ago).
std::uint16_t closed_port();

class Server {
 public:
  explicit Server(Scheme scheme = Scheme::https);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The answer to every request for the path.
  void set(const std::string& path, Answer answer);
  // Answers for the path in turn; the last one stays for later requests.
  void script(const std::string& path, std::vector<Answer> answers);
  std::string base() const;  // "https://127.0.0.1:PORT" or "http://…"
  std::uint16_t port() const { return port_; }
  const std::string& ca_pem() const { return ca_pem_; }
  std::vector<Request> requests() const;  // in order

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);
  Answer next_answer(const std::string& path);

  Scheme scheme_;
  std::unique_ptr<Tls> tls_;
  std::string ca_pem_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Answer>> answers_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace testing_http
