#pragma once
// A small HTTPS server on 127.0.0.1 for download tests: a throw-away CA and server certificate
// made at start, fixed answers per path, and faults that can be switched per path.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_https {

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

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void set(const std::string& path, Answer answer);
  std::string base() const;                 // "https://127.0.0.1:PORT"
  const std::string& ca_pem() const { return ca_pem_; }
  std::vector<std::string> requests() const;  // request lines seen, in order
  std::string last_user_agent() const;

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);

  std::unique_ptr<Tls> tls_;
  std::string ca_pem_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  std::string user_agent_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace testing_https
