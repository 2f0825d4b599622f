#pragma once
// A world's transcript: the plain text of the lines a connection shows, appended to one file per
// local day ("2025-06-01.log") in the world's folder of Logs, optionally each line after the
// local time. One per connection, used by its thread only.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "model/line.hpp"

namespace transcript {

// Read once per batch: the file's date and the lines' time prefix both come from it.
using Clock = std::function<std::chrono::system_clock::time_point()>;

// Lines go to the file in writes of at most this, except a longer line, which is one write.
inline constexpr std::size_t buffer_bytes = 8192;

// Why a batch, or part of it, did not reach the file.
struct Failure {
  std::filesystem::path file;
  std::string error;  // the system's text
};

class Transcript {
 public:
  Transcript(std::filesystem::path folder, bool timestamps, Clock clock = std::chrono::system_clock::now);
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // Appends the lines and flushes them; an empty batch touches nothing. Every line is written
  // whole with one write, so two connections of one world never mix inside a line. On a failure
  // the other lines are still tried; the first failure is returned.
  base::Result<void, Failure> write(std::span<const model::Line> lines);

 private:
  // Appends bytes with one write call per piece (more only when the system writes less).
  void put(std::string_view bytes);
  void flush();

  std::filesystem::path folder_;
  bool timestamps_;
  Clock clock_;
  std::string date_;  // of the open file; empty while none is open
  std::filesystem::path file_;
  int fd_ = -1;
  std::string buffer_;
  std::string line_;  // scratch for a line too long for the buffer
  int error_ = 0;     // the first errno of the current batch
};

}  // namespace transcript
