#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace base {

Result<std::string> read_bounded(const std::filesystem::path& path, std::size_t max_bytes,
                                 Links links) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ELOOP && links == Links::refuse)
      return err(path.filename().string() + " is a symbolic link");
    return err(std::string(std::strerror(errno)));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(std::string(std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) return err(std::string(std::strerror(EISDIR)));
  if (!S_ISREG(st.st_mode)) return err(path.filename().string() + " is not a regular file");
  // Refused before any read: a sparse file of a terabyte would otherwise be read up to the bound.
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return err(std::string(too_large_text));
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
      return err(std::string(std::strerror(errno)));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > max_bytes) return err(std::string(too_large_text));
  out.resize(used);
  return out;
}

}  // namespace base
