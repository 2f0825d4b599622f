#include "profiles/store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unicode/ustring.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "base/panic.hpp"
#include "base/space.hpp"
#include "base/utf8.hpp"
#include "datadir/paths.hpp"
#include "json/codec.hpp"
#include "logs/log.hpp"
#include "base/files.hpp"

namespace profiles {

namespace fs = std::filesystem;

namespace {

// A world of 10,500 triggers is about 4.7 MB; a file far beyond that is not one, and reading it
// would hold the list up and fill memory.
constexpr std::size_t max_world_bytes = std::size_t{64} << 20;

std::mutex& world_mutex(const std::string& slug) {
  // Striped, so the table stays bounded however many worlds come and go.
  static std::array<std::mutex, 64> mutexes;
  return mutexes[std::hash<std::string>{}(slug) % mutexes.size()];
}

// The incarnations of the file names whose files were removed; the others are at 0. Read and
// bumped only under the name's world lock, so the map's own lock is held for a moment only.
struct Incarnations {
  std::mutex mutex;
  std::unordered_map<std::string, Incarnation> removed;
  Incarnation last = 0;
};

Incarnations& incarnations() {
  static Incarnations table;
  return table;
}

void bump(const std::string& slug) {
  auto& table = incarnations();
  std::lock_guard lock(table.mutex);
  table.removed[slug] = ++table.last;
}

fs::path world_file(const fs::path& data, std::string_view slug) {
  return data / "Profiles" / (std::string(slug) + ".json");
}

// Only a regular file is opened, without blocking, so a FIFO put there cannot hang the caller.
// The size is checked before reading. A leading byte-order mark, as some editors write, is
// skipped: nothing in the format needs it. The failure is the reason, for the user.
base::Result<std::string> read_text(const fs::path& file) {
  auto bytes = base::read_bounded(file, max_world_bytes);
  if (!bytes) {
    if (bytes.error() == base::too_large_text) return base::err("it is larger than 64 MiB");
    return base::err(bytes.take_error());
  }
  if (std::string_view(*bytes).starts_with("\xEF\xBB\xBF")) bytes->erase(0, 3);
  if (!base::utf8::valid(*bytes)) return base::err("it is not UTF-8 text");
  return std::move(*bytes);
}

// What stands at a world's file name now: nothing, a world (its text, kept so a save can write
// into its memory, and its stored name), or something that does not read as a world.
struct StoredFile {
  bool present = false;
  std::string text;
  std::optional<std::string> name;
  std::optional<std::string> unreadable;  // the reader's text
};

StoredFile stored_file(const fs::path& file) {
  StoredFile out;
  std::error_code ec;
  out.present = fs::exists(fs::symlink_status(file, ec));
  if (!out.present) return out;
  auto text = read_text(file);
  if (!text) {
    out.unreadable = text.take_error();
    return out;
  }
  if (auto world = json::from_text<Profile>(*text))
    out.name = std::move(world->name);
  else
    out.unreadable = world.take_error();
  out.text = std::move(*text);
  return out;
}

std::string file_text(const fs::path& file) { return base::utf8::lossy(file.filename().string()); }

// A file the player may have mended by hand is never written over: it may hold a world's rules.
base::Status refuse_unreadable(const fs::path& file, const StoredFile& stored) {
  if (!stored.unreadable) return {};
  return base::err(unreadable_file_text(file_text(file), *stored.unreadable));
}

// The world in a file; `text` keeps the file's text.
base::Result<Profile> read_world(const fs::path& file, std::string_view name, std::string& text) {
  auto read = read_text(file);
  if (!read) return base::err(std::string(name) + " could not be read.");
  text = std::move(*read);
  auto profile = json::from_text<Profile>(text);
  if (!profile) return base::err(std::string(name) + " is not valid: " + profile.error());
  return profile;
}

base::Status check_fields(const Profile& profile) {
  if (base::is_blank(profile.name)) return base::err("A profile needs a name.");
  if (base::is_blank(profile.host)) return base::err("A profile needs a host.");
  return {};
}

// Writes the checked record; `stored` is the name already in the file, when it holds a world.
// The new text is written into the memory of `buffer`, which held the old one: a world's text
// runs to megabytes, and fresh memory costs a page fault per page.
base::Status write_world(const fs::path& data, const WorldLock& held, const Profile& profile,
                         const std::optional<std::string>& stored, std::string buffer) {
  if (stored && *stored != profile.name) return base::err(shared_file_text(profile.name, *stored));
  return datadir::write_atomic(world_file(data, held.slug()), json::to_pretty(profile, std::move(buffer)));
}

void require_held(const WorldLock& held, std::string_view name) {
  if (held.slug() != datadir::slug(name)) base::panic("world lock held for another file");
}

// Full Unicode lower-casing in the root locale, as UTF-8; text ICU cannot convert stays as is.
std::string lower_key(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_len = 0;
  u_strFromUTF8WithSub(nullptr, 0, &wide_len, name.data(), static_cast<int32_t>(name.size()),
                       0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(name);
  std::u16string wide(static_cast<std::size_t>(wide_len), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), wide_len, nullptr, name.data(),
                       static_cast<int32_t>(name.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(name);
  // Lower-casing can lengthen a string (U+0130 becomes two units); ask for the size first.
  status = U_ZERO_ERROR;
  const int32_t lower_len =
      u_strToLower(nullptr, 0, wide.data(), wide_len, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(name);
  std::u16string lower(static_cast<std::size_t>(lower_len), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_len, wide.data(), wide_len, "", &status);
  if (U_FAILURE(status)) return std::string(name);
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &out_len, lower.data(), lower_len, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(name);
  std::string out(static_cast<std::size_t>(out_len), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), out_len, nullptr, lower.data(), lower_len, &status);
  if (U_FAILURE(status)) return std::string(name);
  return out;
}

base::Status remove_path(const fs::path& path, bool whole_folder) {
  std::error_code ec;
  if (whole_folder)
    fs::remove_all(path, ec);
  else
    fs::remove(path, ec);
  if (ec) return base::err("could not remove " + base::utf8::lossy(path.string()) + ": " + ec.message());
  return {};
}

// A folder is removed with its contents; a link in its place goes as a link, its target stays.
base::Status remove_folder(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::symlink_status(path, ec);
  if (fs::is_symlink(st)) return remove_path(path, false);
  if (fs::is_directory(st)) return remove_path(path, true);
  return {};
}

}  // namespace

WorldLock::WorldLock(std::string_view name)
    : slug_(datadir::slug(name)), lock_(world_mutex(slug_)) {}

base::Result<Profile> get(std::string_view name) {
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  std::string text;
  return read_world(world_file(*data, datadir::slug(name)), name, text);
}

base::Result<std::vector<Profile>> list() {
  std::size_t ignored = 0;
  return list(ignored, nullptr);
}

base::Result<std::vector<Profile>> list(std::size_t& text_bytes) { return list(text_bytes, nullptr); }

base::Result<std::vector<Unreadable>> unreadable() {
  std::size_t ignored = 0;
  std::vector<Unreadable> found;
  if (auto listed = list(ignored, &found); !listed) return base::err(listed.take_error());
  std::sort(found.begin(), found.end(), [](const Unreadable& a, const Unreadable& b) { return a.file < b.file; });
  return found;
}

base::Result<std::vector<Profile>> list(std::size_t& text_bytes, std::vector<Unreadable>* skipped) {
  text_bytes = 0;
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  std::vector<Profile> worlds;
  std::error_code ec;
  const fs::path folder = *data / "Profiles";
  auto unreadable = [&] {
    return base::err("The worlds folder " + base::utf8::lossy(folder.string()) + " could not be read: " + ec.message());
  };
  fs::directory_iterator it(folder, ec);
  if (ec) return unreadable();
  for (const fs::directory_iterator end; it != end;) {
    const fs::path path = it->path();
    if (path.extension() == ".json") {
      std::optional<std::string> failure;
      if (auto text = read_text(path)) {
        if (auto read = json::from_text<Profile>(*text)) {
          worlds.push_back(std::move(*read));
          text_bytes += text->size();
        } else {
          failure = read.take_error();
        }
      } else {
        failure = text.take_error();
      }
      if (failure) {
        const std::string file = file_text(path);
        logs::warn("brask::profiles", "skipping unreadable profile", {logs::display("file", file)});
        if (skipped) {
          // Delete goes by a world's name: only a file named as some name's file has one.
          std::optional<std::string> name = path.stem().string();
          if (datadir::slug(*name) != *name) name.reset();
          skipped->push_back({file, std::move(*failure), std::move(name)});
        }
      }
    }
    it.increment(ec);
    if (ec) return unreadable();
  }
  std::vector<std::string> keys;
  keys.reserve(worlds.size());
  for (const auto& world : worlds) keys.push_back(lower_key(world.name));
  std::vector<std::size_t> order(worlds.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<Profile> sorted;
  sorted.reserve(worlds.size());
  for (std::size_t i : order) sorted.push_back(std::move(worlds[i]));
  return sorted;
}

base::Status save(Profile profile) {
  const WorldLock held(profile.name);
  return save(held, std::move(profile));
}

base::Status save(const WorldLock& held, Profile profile) {
  if (auto checked = check_fields(profile); !checked) return checked;
  require_held(held, profile.name);
  profile.schema = 1;
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  const fs::path file = world_file(*data, held.slug());
  StoredFile stored = stored_file(file);
  if (auto refused = refuse_unreadable(file, stored); !refused) return refused;
  return write_world(*data, held, profile, stored.name, std::move(stored.text));
}

base::Status check_target(std::string_view name) {
  const WorldLock held(name);
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  const fs::path file = world_file(*data, held.slug());
  return refuse_unreadable(file, stored_file(file));
}

std::string unreadable_file_text(std::string_view file, std::string_view reason) {
  return std::string(file) + " is already there, but it cannot be read as a world (" + std::string(reason) +
         "). Repair or delete it first.";
}

std::string shared_file_text(std::string_view name, std::string_view other) {
  return std::string(name) + " shares its file name with the world \"" + std::string(other) +
         "\". Give it another name.";
}

base::Status save_in_place_of(const WorldLock& held, Profile profile, std::string_view from) {
  if (auto checked = check_fields(profile); !checked) return checked;
  require_held(held, profile.name);
  require_held(held, from);
  profile.schema = 1;
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  const fs::path file = world_file(*data, held.slug());
  StoredFile stored = stored_file(file);
  if (auto refused = refuse_unreadable(file, stored); !refused) return refused;
  if (stored.name == from) stored.name = profile.name;
  return write_world(*data, held, profile, stored.name, std::move(stored.text));
}

base::Status update(std::string_view name, const std::function<Changed(Profile&)>& change) {
  const WorldLock held(name);
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  std::string text;
  auto world = read_world(world_file(*data, held.slug()), name, text);
  if (!world) return base::err(world.take_error());
  const std::string stored = world->name;
  if (change(*world) == Changed::no) return {};
  if (auto checked = check_fields(*world); !checked) return checked;
  require_held(held, world->name);
  world->schema = 1;
  return write_world(*data, held, *world, stored, std::move(text));
}

Incarnation incarnation(const WorldLock& held) {
  auto& table = incarnations();
  std::lock_guard lock(table.mutex);
  const auto found = table.removed.find(held.slug());
  return found == table.removed.end() ? 0 : found->second;
}

WriteBack update_as(const WorldRef& ref, const std::function<Changed(Profile&)>& change) {
  const WorldLock held(ref.name);
  if (incarnation(held) != ref.incarnation) return {};
  auto data = datadir::ensure_dirs();
  if (!data) return {Write::failed, data.take_error()};
  std::string text;
  auto world = read_world(world_file(*data, held.slug()), ref.name, text);
  if (!world || world->name != ref.name) return {};
  if (change(*world) == Changed::no) return {Write::unchanged, {}};
  if (auto checked = check_fields(*world); !checked) return {Write::failed, checked.take_error()};
  world->schema = 1;
  if (auto written = write_world(*data, held, *world, ref.name, std::move(text)); !written)
    return {Write::failed, written.take_error()};
  return {Write::saved, {}};
}

base::Status save_keys(Profile given, const std::vector<std::string>& keys) {
  const std::string name = given.name;
  std::optional<std::string> refused;
  auto saved = update(name, [&](Profile& stored) {
    if (stored.name != name) {
      refused = shared_file_text(name, stored.name);
      return Changed::no;
    }
    if (keys.empty()) return Changed::no;  // only the world's presence is asked
    if (auto taken = take_keys(stored, std::move(given), keys); !taken) {
      refused = taken.take_error();
      return Changed::no;
    }
    return Changed::yes;
  });
  if (refused) return base::err(std::move(*refused));
  return saved;
}

namespace {

// Both files of a rename, each stripe taken once: two names can share one.
class PairLock {
 public:
  PairLock(const std::string& a, const std::string& b) {
    std::mutex& first = world_mutex(a);
    std::mutex& second = world_mutex(b);
    if (&first == &second) {
      one_ = std::unique_lock(first);
    } else {
      std::lock(first, second);
      one_ = std::unique_lock(first, std::adopt_lock);
      two_ = std::unique_lock(second, std::adopt_lock);
    }
  }

 private:
  std::unique_lock<std::mutex> one_, two_;
};

std::string system_text(int code) { return std::error_code(code, std::system_category()).message(); }

}  // namespace

base::Status move_world(std::string_view from, Profile profile, const std::function<bool(MoveStep)>& step) {
  if (auto checked = check_fields(profile); !checked) return checked;
  const std::string from_slug = datadir::slug(from);
  const std::string to_slug = datadir::slug(profile.name);
  if (from_slug == to_slug) base::panic("a move within one file");
  profile.schema = 1;
  const PairLock held(from_slug, to_slug);
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  const fs::path old_file = world_file(*data, from_slug);
  const fs::path new_file = world_file(*data, to_slug);
  const StoredFile target = stored_file(new_file);
  if (auto refused = refuse_unreadable(new_file, target); !refused) return refused;
  if (target.name) return base::err(shared_file_text(profile.name, *target.name));
  if (target.present) return base::err(unreadable_file_text(file_text(new_file), "it is not a world file"));
  StoredFile old = stored_file(old_file);
  if (old.name != from) return base::err(std::string(from) + " could not be read.");
  const std::string old_text = old.text;
  if (auto written = datadir::write_atomic(old_file, json::to_pretty(profile, std::move(old.text))); !written)
    return written;
  if (step && !step(MoveStep::record_written)) return {};
  // Never over a file that came meanwhile: the move fails instead, and the old record goes back.
  if (::renameat2(AT_FDCWD, old_file.c_str(), AT_FDCWD, new_file.c_str(), RENAME_NOREPLACE) != 0) {
    const std::string error = system_text(errno);
    if (auto restored = datadir::write_atomic(old_file, old_text); !restored)
      logs::warn("brask::profiles", "a renamed world kept its new name in its old file",
                 {logs::text("error", restored.error())});
    return base::err("could not rename " + file_text(old_file) + " to " + file_text(new_file) + ": " + error);
  }
  bump(from_slug);
  return {};
}

base::Status remove(const WorldLock& held, std::string_view name) {
  require_held(held, name);
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  fs::path file = world_file(*data, held.slug());
  std::error_code ec;
  if (const auto own = stored_file(file).name; own != name) {
    // Not at its own file name: a file copied in by hand under another one may hold it.
    std::optional<fs::path> holder;
    for (fs::directory_iterator it(*data / "Profiles", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".json" && stored_file(it->path()).name == name) {
        holder = it->path();
        break;
      }
    if (holder)
      file = *holder;
    else if (own)
      return base::err("could not delete " + std::string(name) + ": its file holds the world \"" + *own + "\"");
  }
  ec.clear();
  fs::remove(file, ec);
  if (ec)
    return base::err("could not delete " + std::string(name) + ": " + base::utf8::lossy(file.filename().string()) +
                     ": " + ec.message());
  bump(held.slug());
  return {};
}

base::Status delete_world_data(std::string_view name, std::string_view map_key, bool keep_map, bool keep_data) {
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  if (!keep_data)
    if (auto removed = remove_folder(*data / "Data" / datadir::slug(name)); !removed) return removed;
  if (keep_map) return {};
  const fs::path maps = *data / "Maps";
  const std::string key = datadir::slug(map_key);
  for (const char* extension : {".db", ".db-wal", ".db-shm"}) {
    const fs::path file = maps / (key + extension);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) continue;
    if (auto removed = remove_path(file, false); !removed) return removed;
  }
  return remove_folder(maps / key);
}

}  // namespace profiles
