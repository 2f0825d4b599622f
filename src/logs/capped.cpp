#include "logs/capped.hpp"

#include <unistd.h>

#include <cerrno>

namespace logs {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Capped::write(std::string_view line) {
  if (line.empty() || remaining_ == 0) return true;
  if (line.size() <= remaining_) {
    remaining_ -= line.size();
    return write_all(file_.get(), line);
  }
  // The cut falls at the exact byte, even inside a character: the budget is a byte count.
  write_all(file_.get(), line.substr(0, static_cast<std::size_t>(remaining_)));
  write_all(file_.get(), notice);
  remaining_ = 0;
  return true;
}

}  // namespace logs
