#pragma once
// The data folder ("Brask" in the user's documents folder) and the names of everything in it.
// Nothing is cached: each call creates the folders again, so a folder deleted by hand comes back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace datadir {

// The documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs, else $HOME/Documents; a failure
// only when the home folder itself is unknown.
base::Result<std::filesystem::path> documents_dir();

// XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file: "$HOME/rel" or "/abs" in double
// quotes, a backslash escaping the next character; "$HOME" alone switches the folder off.
std::optional<std::filesystem::path> documents_in_user_dirs(std::string_view text,
                                                            const std::filesystem::path& home);

// Creates Profiles, Plugins, Scripts, Data, Logs, Exports and Maps and returns the data folder.
base::Result<std::filesystem::path> ensure_dirs();

// The data folder as text for the user (invalid bytes shown as U+FFFD).
base::Result<std::string> dir_display();

// Per-world places, named by slug(name); none of them is created here.
base::Result<std::filesystem::path> data_dir(std::string_view name);
base::Result<std::filesystem::path> transcript_dir(std::string_view name);
base::Result<std::filesystem::path> map_db_path(std::string_view map_key);
base::Result<std::filesystem::path> legacy_map_dir(std::string_view map_key);

// The user's plugin folder, created again with any missing parents.
base::Result<std::filesystem::path> plugins_dir();

// "plugins" in the application's resource folder when it is a folder. No resource folder
// (empty): nothing, silently; a resource folder without plugins: nothing and a warning.
std::optional<std::filesystem::path> bundled_plugins_dir(const std::filesystem::path& resource_dir);

// The file-name form of a world name or map key: ASCII letters, digits, space, "-" and "_"
// kept, every other character one "_", cut to 64 bytes, trimmed of spaces, "profile" if empty.
std::string slug(std::string_view name);

// Writes bytes to "<name>.tmp" beside the target and renames it over the target, so a reader
// sees the whole old file or the whole new one. The temporary file is flushed to the disk and
// closed before the rename; when a write, the flush or the close fails it is removed and the
// target stays as it was. Overlapping writes of one target take turns.
base::Status write_atomic(const std::filesystem::path& target, std::string_view bytes);

// One running Brask per data folder: the first start holds an flock on "brask.lock" in it for its
// whole life, and the system lets go when the process ends, however it ends. The descriptor is not
// inherited by the processes the program starts.
class InstanceLock {
 public:
  explicit InstanceLock(int fd) : fd_(fd) {}
  InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

 private:
  int fd_;
};

struct InstanceClaim {
  enum class Outcome { first, running, unlocked } outcome = Outcome::unlocked;
  std::optional<InstanceLock> lock;  // for `first`
  // The address the first start answers on (an abstract Unix socket's name), for `first` and
  // `running`; the reason for `unlocked` (no data folder, or a file system without locks).
  std::string address;
  std::string error;
};

// Creates only the data folder itself, then takes or finds the lock.
InstanceClaim claim_instance();

}  // namespace datadir
