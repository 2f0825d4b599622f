#pragma once
// The writer beneath the log file: one run writes at most a fixed budget of bytes, then a
// notice, then nothing, so a chatty run cannot fill the disk.

#include <cstdint>
#include <string_view>

namespace logs {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes all bytes, retrying interrupted writes. False on an error or a write that takes nothing.
bool write_all(int fd, std::string_view bytes);

class Capped {
 public:
  static constexpr std::uint64_t run_budget = 5'242'880;
  static constexpr std::string_view notice = "\n[log capped; nothing further this run]\n";

  explicit Capped(Fd file, std::uint64_t budget = run_budget)
      : remaining_(budget), file_(std::move(file)) {}

  // False when the file refused a line that fit; the caller goes on with the next line.
  // Past the budget everything is dropped and reported as written.
  bool write(std::string_view line);

  std::uint64_t remaining() const { return remaining_; }

 private:
  std::uint64_t remaining_;
  Fd file_;
};

}  // namespace logs
