/*
 * Appends batches of lines to a log file named by local date, through a buffer that is emptied
 * before a batch returns. write chooses the file and lays out the lines, flush hands over the
 * buffer, and put makes the system calls. Errors travel back through error_, which is reset for
 * each batch and keeps the first errno.
 */
#include "transcript/transcript.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace transcript {
namespace {

std::string error_text(int code) { return std::error_code(code, std::system_category()).message(); }

std::size_t text_bytes(const model::Line& line) {
  std::size_t n = 0;
  for (const auto& span : line.spans) n += span.text.size();
  return n;
}

void append_text(std::string& out, const model::Line& line) {
  for (const auto& span : line.spans) out += span.text;
}

}  // namespace

Transcript::Transcript(std::filesystem::path folder, bool timestamps, Clock clock)
    : folder_(std::move(folder)), timestamps_(timestamps), clock_(std::move(clock)) {
  // write flushes before the buffer would pass this size, so it does not have to grow.
  buffer_.reserve(buffer_bytes);
}

Transcript::~Transcript() {
  if (fd_ < 0) return;
  flush();
  ::close(fd_);
}

base::Result<void, Failure> Transcript::write(std::span<const model::Line> lines) {
  if (lines.empty()) return {};
  const std::time_t now = std::chrono::system_clock::to_time_t(clock_());
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);

  // True for the first batch and for the first one after local midnight.
  if (fd_ < 0 || date_ != date) {
    // A failure here drops the batch; the file open until now stays open for the next one.
    std::error_code made;
    std::filesystem::create_directories(folder_, made);
    if (made) return base::err(Failure{folder_, made.message()});
    std::filesystem::path file = folder_ / (std::string(date) + ".log");
    // O_APPEND puts each write at the file's current end, so connections sharing the file do not
    // overwrite one another.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return base::err(Failure{file, error_text(errno)});
    if (fd_ >= 0) {
      flush();
      ::close(fd_);
    }
    fd_ = fd;
    date_ = date;
    file_ = std::move(file);
  }

  char prefix_text[16] = "";
  if (timestamps_) std::strftime(prefix_text, sizeof prefix_text, "[%H:%M:%S] ", &local);
  const std::string_view prefix(prefix_text);
  error_ = 0;
  for (const auto& line : lines) {
    const std::size_t size = prefix.size() + text_bytes(line) + 1;
    // Flushing before the line keeps it in one piece: with 8000 bytes buffered, a 300-byte line
    // would reach 8300, over 8192.
    if (buffer_.size() + size > buffer_bytes) flush();
    // Such a line also met the condition above, so the buffer is already empty and the order of
    // lines holds.
    if (size > buffer_bytes) {
      line_.clear();
      line_ += prefix;
      append_text(line_, line);
      line_ += '\n';
      put(line_);
      continue;
    }
    buffer_ += prefix;
    append_text(buffer_, line);
    buffer_ += '\n';
  }
  flush();
  // Releases the scratch once it exceeds 32768 bytes, so one huge line does not hold its memory
  // for the whole connection.
  if (line_.capacity() > 4 * buffer_bytes) std::string().swap(line_);
  if (error_) return base::err(Failure{file_, error_text(error_)});
  return {};
}

void Transcript::put(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in; the rest of this piece is dropped.
      if (!error_) error_ = n < 0 ? errno : EIO;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Transcript::flush() {
  if (buffer_.empty()) return;
  put(buffer_);
  // What did not go out is not kept: the next batch must not repeat it.
  buffer_.clear();
}

}  // namespace transcript
