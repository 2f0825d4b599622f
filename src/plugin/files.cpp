#include "plugin/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plugin {

bool is_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // A trailing separator shows up as an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder,
                                             std::string_view name) {
  if (name.empty() || name.size() > max_file_name_bytes) return std::nullopt;
  std::error_code ec;
  auto root = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  auto file = std::filesystem::canonical(root / std::filesystem::path(std::string(name)), ec);
  if (ec || !is_inside(root, file)) return std::nullopt;
  return file;
}

bool has_script_tag(std::string_view html) {
  static constexpr std::string_view tag = "<script";
  if (html.size() < tag.size()) return false;
  for (std::size_t i = 0; i + tag.size() <= html.size(); ++i) {
    std::size_t k = 0;
    while (k < tag.size()) {
      char c = html[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != tag[k]) break;
      ++k;
    }
    if (k == tag.size()) return true;
  }
  return false;
}

base::Result<std::string> read_bounded(const std::filesystem::path& path, std::size_t max_bytes,
                                       Links links) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ELOOP && links == Links::refuse)
      return base::err(path.filename().string() + " is a symbolic link");
    return base::err(std::string(std::strerror(errno)));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::err(std::string(std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) return base::err(std::string(std::strerror(EISDIR)));
  if (!S_ISREG(st.st_mode)) return base::err(path.filename().string() + " is not a regular file");
  // The file may still change while it is read; never keep more than the bound.
  std::string out;
  out.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() > max_bytes) break;
      out.resize(std::min(out.size() * 2, max_bytes + 1));
    }
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::err(std::string(std::strerror(errno)));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > max_bytes) return base::err(std::string(too_large_text));
  out.resize(used);
  return out;
}

}  // namespace plugin
