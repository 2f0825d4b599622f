#include "profiles/store.hpp"

#include <fstream>
#include <iterator>

#include "json/codec.hpp"
#include "base/utf8.hpp"
#include "datadir/paths.hpp"

namespace profiles {

base::Result<Profile> get(std::string_view name) {
  auto data = datadir::ensure_dirs();
  if (!data) return base::err(data.take_error());
  const auto file = *data / "Profiles" / (datadir::slug(name) + ".json");
  const std::string unreadable = std::string(name) + " could not be read.";
  std::error_code ec;
  // Only a regular file: a FIFO put there would block the reader.
  if (!std::filesystem::is_regular_file(file, ec)) return base::err(unreadable);
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !base::utf8::valid(text)) return base::err(unreadable);
  auto profile = json::from_text<Profile>(text);
  if (!profile) return base::err(std::string(name) + " is not valid: " + profile.error());
  return profile;
}

}  // namespace profiles
