/*
 * Finds the user's Documents folder, keeps the application's data tree under "Brask" in it, and
 * turns world and map names into file names there. Most path functions go through ensure_dirs(),
 * which creates the tree again on each call, so a folder deleted while the program runs comes
 * back. Files are saved through a temporary file and a rename, with a mutex chosen by the target
 * path. A lock file in the root tells whether another instance already uses the same folder.
 */
#include "datadir/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "logs/log.hpp"

namespace datadir {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 7> subfolders = {"Profiles", "Plugins", "Scripts", "Data",
                                                   "Logs",     "Exports", "Maps"};
// Counted in bytes of the finished slug, before a suffix such as ".db" is added.
constexpr std::size_t slug_bytes = 64;

std::string system_error(int code) { return std::error_code(code, std::system_category()).message(); }

std::optional<fs::path> home_dir() {
  // An empty HOME counts as unset, and the password database is asked instead.
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  std::array<char, 4096> buf{};
  passwd pw{};
  passwd* found = nullptr;
  // The call also returns 0 when the user has no entry, with `found` left null. pw_dir points into
  // `buf`, so the path must be built before returning.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> xdg_documents(const fs::path& home) {
  fs::path config;
  // The XDG base directory rules tell programs to ignore a relative path here.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
    config = xdg;
  else
    config = home / ".config";
  // A few lines of names; a larger file is not the desktop's.
  constexpr std::size_t max_user_dirs_bytes = 64 * 1024;
  auto text = base::read_bounded(config / "user-dirs.dirs", max_user_dirs_bytes);
  // A missing or oversized file is no failure: documents_dir() then falls back to "Documents" in
  // the home folder.
  if (!text) return std::nullopt;
  return documents_in_user_dirs(*text, home);
}

// Creates dir with every missing parent; an existing folder is fine, anything else in its place
// is not.
std::optional<std::string> make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();
  // `ec` is set when the path could not be examined. If it is clear, something other than a folder
  // stands there, and ENOTDIR supplies the text.
  if (!fs::is_directory(dir, ec)) return system_error(ec ? ec.value() : ENOTDIR);
  return std::nullopt;
}

// `name` must already be a slug: joining an absolute path would discard the root. Only the tree is
// created, not the entry called `name`.
base::Result<fs::path> in_data_dir(const char* folder, const std::string& name) {
  auto root = ensure_dirs();
  if (!root) return base::err(root.take_error());
  return *root / folder / name;
}

// Same target, same mutex; a fixed table keeps it bounded however many paths are written.
std::mutex& target_mutex(const fs::path& target) {
  // Different targets may share a mutex, which costs only a wait. For the same reason a thread
  // must never hold two of them at once: they could be the same one.
  static std::array<std::mutex, 64> mutexes;
  return mutexes[std::hash<std::string>{}(target.lexically_normal().string()) % mutexes.size()];
}

}  // namespace

// Reads the shell-style assignment without running a shell. With home "/home/me", the line
// XDG_DOCUMENTS_DIR="$HOME/Docs" gives "/home/me/Docs". Lines that do not fit the form are skipped
// and leave an earlier result as it was.
std::optional<fs::path> documents_in_user_dirs(std::string_view text, const fs::path& home) {
  std::optional<fs::path> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view s = text.substr(0, end);
    // Moves on before the line is examined, so that each `continue` below goes to the next line
    // and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR";
    if (!s.starts_with(key)) continue;
    s.remove_prefix(key.size());
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // This also turns away longer names that merely begin with the key, such as
    // XDG_DOCUMENTS_DIR_OLD.
    if (s.empty() || s.front() != '=') continue;
    s.remove_prefix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty() || s.front() != '"') continue;
    s.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // A backslash takes the next character as it stands, so an escaped quote does not end the
      // value.
      if (s[i] == '\\' && i + 1 < s.size()) {
        value += s[++i];
      } else if (s[i] == '"') {
        closed = true;
        break;
      } else {
        value += s[i];
      }
    }
    if (!closed) continue;
    // Stays empty for a plain "$HOME" or "$HOME/", which names no separate folder. That still
    // counts as an assignment: it clears an earlier one, and the caller falls back to "Documents".
    std::optional<fs::path> dir;
    if (std::string_view(value).starts_with("$HOME")) {
      std::string_view rest = std::string_view(value).substr(5);
      // "$HOMEWORK/x" leaves "WORK/x", which is another variable and not the home folder. The
      // slashes are stripped next because joining "/Docs" to the home path would replace it.
      if (!rest.empty() && rest.front() != '/') continue;
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      if (!rest.empty()) dir = home / rest;
    } else if (!value.empty() && value.front() == '/') {
      dir = fs::path(value);
    } else {
      continue;
    }
    found = dir;  // the last assignment wins, as when the shell sources the file
  }
  return found;
}

base::Result<fs::path> documents_dir() {
  const auto home = home_dir();
  if (!home) return base::err("cannot find your Documents folder: the home folder is unknown");
  if (auto xdg = xdg_documents(*home)) return *xdg;
  return *home / "Documents";
}

base::Result<fs::path> ensure_dirs() {
  auto docs = documents_dir();
  if (!docs) return base::err(docs.take_error());
  const fs::path root = *docs / "Brask";
  for (const char* folder : subfolders) {
    if (auto failure = make_dirs(root / folder))
      return base::err(base::utf8::lossy(root.string()) + ": " + *failure);
  }
  return root;
}

base::Result<std::string> dir_display() {
  auto root = ensure_dirs();
  if (!root) return base::err(root.take_error());
  // For showing only: bytes that are not UTF-8 are replaced, so the text may not lead back to the
  // folder.
  return base::utf8::lossy(root->string());
}

base::Result<fs::path> data_dir(std::string_view name) { return in_data_dir("Data", slug(name)); }

base::Result<fs::path> transcript_dir(std::string_view name) {
  return in_data_dir("Logs", slug(name));
}

base::Result<fs::path> map_db_path(std::string_view map_key) {
  // The suffix is added after slug(), which would turn its dot into "_".
  return in_data_dir("Maps", slug(map_key) + ".db");
}

base::Result<fs::path> legacy_map_dir(std::string_view map_key) {
  return in_data_dir("Maps", slug(map_key));
}

base::Result<fs::path> plugins_dir() {
  auto root = ensure_dirs();
  if (!root) return base::err(root.take_error());
  const fs::path dir = *root / "Plugins";
  if (auto failure = make_dirs(dir))
    return base::err("Could not create the Plugins folder: " + *failure);
  return dir;
}

std::optional<fs::path> bundled_plugins_dir(const fs::path& resource_dir) {
  // No resource folder given is a quiet "none", while a given one that lacks "plugins" is logged.
  if (resource_dir.empty()) return std::nullopt;
  fs::path dir = resource_dir / "plugins";
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return dir;
  logs::warn("brask::plugins",
             "no bundled plugins directory; the panels that ship with the client will not load");
  return std::nullopt;
}

// "Éire: x" becomes "_ire_ x": the two bytes of "É" give one "_", and so does the colon. No dot or
// slash survives, so the result is a single path component. Different names can give the same
// slug, as "a.b" and "a:b" both give "a_b".
std::string slug(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
    out += keep ? c : '_';
    // One character, however many bytes, gives one "_"; a malformed byte counts as one.
    const std::size_t n = base::utf8::sequence_length(name, i);
    i += n == 0 ? 1 : n;
  }
  // The output is plain ASCII by now, so the cut cannot split a character. It comes before the
  // trimming, so a space left at the cut goes too.
  if (out.size() > slug_bytes) out.resize(slug_bytes);
  const std::size_t first = out.find_first_not_of(' ');
  // An empty name or one of spaces only would leave no file name.
  if (first == std::string::npos) return "profile";
  const std::size_t last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

// Writes everything to a temporary file beside the target and then renames it over the target.
// Both are in the same folder, so the rename is a single replacement and a reader sees either the
// old content or the new.
base::Status write_atomic(const fs::path& target, std::string_view bytes) {
  const fs::path file = target.filename();
  if (file.empty() || file == "." || file == "..")
    return base::err(base::utf8::lossy(target.string()) + " is not a file");
  fs::path temp = target;
  temp += ".tmp";
  const std::string temp_text = base::utf8::lossy(temp.string());

  // Writers of one target share one temporary name, so they must take turns from the unlink to the
  // rename. This holds within this process only.
  std::lock_guard lock(target_mutex(target));
  ::unlink(temp.c_str());  // a leftover from a failed write; failing to remove it is fine
  // O_EXCL refuses anything that already has this name, a symbolic link included, so the data goes
  // to a new file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return base::err("could not write " + temp_text + ": " + system_error(errno));
  std::optional<std::string> failure;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = system_error(errno);
      break;
    }
    // Without this check, a write that takes nothing would repeat forever.
    if (n == 0) {
      failure = "failed to write whole buffer";
      break;
    }
    // A write may take only part: after 10 of 25 bytes, the next round offers the other 15.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A full disk, a quota or a network folder may report an error only when the data reaches the
  // disk or the file is closed; a save that was not whole must not replace the target.
  if (!failure && ::fsync(fd) != 0) failure = system_error(errno);
  // The descriptor is closed after a failure too, and the first error is the one reported.
  if (::close(fd) != 0 && !failure && errno != EINTR) failure = system_error(errno);
  if (failure) {
    ::unlink(temp.c_str());
    return base::err("could not write " + temp_text + ": " + *failure);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0)
    return base::err("could not save " + base::utf8::lossy(target.string()) + ": " +
                     system_error(errno));
  return {};
}

InstanceLock::~InstanceLock() {
  // Closing the descriptor gives up the lock. A negative value means that there is nothing to
  // close.
  if (fd_ >= 0) ::close(fd_);
}

InstanceClaim claim_instance() {
  InstanceClaim claim;
  auto docs = documents_dir();
  if (!docs) {
    claim.error = docs.take_error();
    return claim;
  }
  const fs::path root = *docs / "Brask";
  if (auto failure = make_dirs(root)) {
    claim.error = base::utf8::lossy(root.string()) + ": " + *failure;
    return claim;
  }
  // Named after the folder, so two data folders never meet; short enough for any path's hash.
  char address[32];
  // "brask-", 16 hexadecimal digits and the final null take 23 of the 32 bytes on a 64-bit system.
  std::snprintf(address, sizeof address, "brask-%016zx", std::hash<std::string>{}(root.lexically_normal().string()));
  // Set before the lock is tried, so a caller that finds another instance running has the address
  // as well.
  claim.address = address;
  const fs::path file = root / "brask.lock";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  // A read-only data folder still holds a lock file made before, and a read descriptor locks too.
  if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    claim.error = base::utf8::lossy(file.string()) + ": " + system_error(errno);
    return claim;
  }
  // Owns the descriptor from here, so each early return below closes it.
  InstanceLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Another open descriptor holds the lock. flock() ties a lock to the opened file and not to
    // the process, so a second claim in this same process ends here too.
    if (errno == EWOULDBLOCK) {
      claim.outcome = InstanceClaim::Outcome::running;
      return claim;
    }
    claim.error = base::utf8::lossy(file.string()) + ": " + system_error(errno);
    return claim;
  }
  claim.outcome = InstanceClaim::Outcome::first;
  // The lock lasts as long as the object it is moved into, so the caller must keep that for as
  // long as it counts as the first instance.
  claim.lock.emplace(std::move(lock));
  return claim;
}

}  // namespace datadir
