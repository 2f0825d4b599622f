/*
 * Creates its own directory under the system's temporary path and deletes it with everything
 * inside when it goes out of scope. The helpers take names relative to that directory and create
 * missing parent folders first.
 */
#pragma once
// A temporary folder that tests fill with plugin files, links and FIFOs; removed afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace plugin_test {

class Folder {
 public:
  Folder() {
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter does so for
    // several folders in one test.
    path_ = std::filesystem::temp_directory_path() /
            ("brask-plugin-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // An earlier process with the same id may have left files behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor,
    // which would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the directory while the other object still uses it.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  void write(const std::string& rel, const std::string& text) const {
    auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void dir(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }
  void link(const std::filesystem::path& target, const std::string& rel) const {
    std::filesystem::create_directories((path_ / rel).parent_path());
    std::filesystem::create_symlink(target, path_ / rel);
  }
  void fifo(const std::string& rel) const {
    std::filesystem::create_directories((path_ / rel).parent_path());
    ::mkfifo((path_ / rel).c_str(), 0600);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace plugin_test
