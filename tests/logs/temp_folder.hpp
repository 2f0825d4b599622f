#pragma once
// A fresh folder for one test, removed afterwards, and small file helpers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

namespace testing_support {

class TempFolder {
 public:
  TempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "brask-test-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    path_ = templ;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// What a user's folder can hold where a file belongs: a reader must refuse each at once instead of
// blocking on it (a FIFO), reading it as a file (a folder) or reading it without end (a device).
enum class OddFile { fifo, folder, link_to_endless_device };
inline constexpr OddFile odd_files[] = {OddFile::fifo, OddFile::folder, OddFile::link_to_endless_device};

inline const char* name_of(OddFile kind) {
  switch (kind) {
    case OddFile::fifo: return "a FIFO";
    case OddFile::folder: return "a folder";
    case OddFile::link_to_endless_device: return "a link to /dev/zero";
  }
  return "?";
}

inline void put_odd_file(const std::filesystem::path& file, OddFile kind) {
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::remove_all(file);
  switch (kind) {
    case OddFile::fifo:
      if (::mkfifo(file.c_str(), 0600) != 0) std::abort();
      break;
    case OddFile::folder: std::filesystem::create_directory(file); break;
    case OddFile::link_to_endless_device: std::filesystem::create_symlink("/dev/zero", file); break;
  }
}

// Runs `read` on a thread of its own and returns its result, or nothing when it has not returned
// within a bound no working reader comes near. A reader stuck opening a FIFO at `file` is then
// released, so the test fails instead of hanging.
template <class Read>
auto returns_promptly(const std::filesystem::path& file, Read read)
    -> std::optional<decltype(read())> {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return done.get();
  const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  done.wait();
  return std::nullopt;
}

}  // namespace testing_support
