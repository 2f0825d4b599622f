/*
 * Reads a plugin's translations into one table per language. read_locales goes through the
 * "locales" folder one level deep, takes the language from each file's stem, checks it with
 * is_language_code and hands the bounded text to parse_locale, which tests the limits and passes
 * each string through clean_msg. Names without the .json extension are skipped, and a missing or
 * linked folder gives an empty result. A .json file that breaks a rule fails the whole call, and
 * load_plugin passes that error on, so one bad locale file stops the plugin from loading.
 */
#include "plugin/locales.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "json/codec.hpp"
#include "base/files.hpp"
#include "plugin/files.hpp"
#include "plugin/text.hpp"

namespace plugin {
namespace {

bool lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string file_of(std::string_view lang) { return "locales/" + std::string(lang) + ".json"; }

}  // namespace

// Takes the code apart at its dashes. For "pt-BR" the first part is "pt", held to the strict head
// rule; the second is "BR", and as no dash follows it, the loop ends with true.
bool is_language_code(std::string_view code) {
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    auto dash = code.find('-', start);
    auto part = code.substr(start, dash == std::string_view::npos ? std::string_view::npos
                                                                  : dash - start);
    if (first) {
      if (part.size() != 2 || !lower_letter(part[0]) || !lower_letter(part[1])) return false;
    } else {
      if (part.size() < 2 || part.size() > 8) return false;
      for (char c : part)
        if (!letter_or_digit(c)) return false;
    }
    if (dash == std::string_view::npos) return true;
    // After a trailing dash, start equals the code's length, which substr allows; the empty part
    // it gives then fails the length test, so "en-" is refused.
    start = dash + 1;
    first = false;
  }
}

std::string clean_msg(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The comparison needs an unsigned value: where char is signed, the bytes of multi-byte
    // characters are negative and would all be dropped as controls.
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n') continue;
    if (c == 0x7F) continue;
    // U+0080 to U+009F are encoded as C2 80 .. C2 9F.
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      // Both bytes go, or a stray half would leave invalid UTF-8. C2 85 vanishes, while C2 A9 is
      // kept: C2 is added now and A9 on the next turn.
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

base::Result<std::map<std::string, std::string>, PluginError> parse_locale(std::string_view lang,
                                                                           std::string_view text) {
  // A repeated key keeps its last value, as objects read as maps do.
  auto object = json::from_text<std::map<std::string, std::string>>(text);
  if (!object)
    return base::err(
        PluginError::invalid(file_of(lang) + " is not a set of strings: " + object.error()));
  // Repeated keys have already been merged, so this counts distinct keys; 400 pass and 401 do not.
  if (object->size() > max_locale_strings)
    return base::err(PluginError::invalid(file_of(lang) + " has too many strings"));
  std::map<std::string, std::string> table;
  for (auto& [key, value] : *object) {
    if (key.empty() || key.size() > max_locale_key_bytes)
      return base::err(
          PluginError::invalid("a key in " + file_of(lang) + " is missing or too long"));
    // Measured on the text as written, before clean_msg can shorten it.
    if (value.size() > max_locale_text_bytes)
      return base::err(PluginError::invalid("the string for " + key + " in " + file_of(lang) +
                                            " is too long"));
    table.emplace(key, clean_msg(value));
  }
  return table;
}

base::Result<Messages, PluginError> read_locales(const std::filesystem::path& plugin_folder) {
  Messages result;
  const auto folder = plugin_folder / "locales";
  // Like every other link in a plugin folder, a "locales" link is not followed: it could lead to
  // tables anywhere on the disk, outside the folder's limits.
  struct stat folder_st {};
  if (::lstat(folder.c_str(), &folder_st) == 0 && S_ISLNK(folder_st.st_mode)) return result;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return result;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    auto ext = path.extension().string();
    if (ext != ".json") continue;
    auto stem_text = path.stem().string();
    // A stem that is not UTF-8 becomes empty, which is_language_code refuses. This also keeps the
    // raw bytes out of the error text, which then names "locales/.json".
    std::string lang = valid_utf8(stem_text) ? stem_text : std::string();
    if (!is_language_code(lang))
      return base::err(PluginError::invalid(
          file_of(lang) + " is not a language code; name it like en.json or pt-BR.json"));
    // Tested before the table is added, so 32 languages fit.
    if (result.size() >= max_languages)
      return base::err(PluginError::invalid("it ships too many languages"));
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
      return base::err(PluginError::unreadable(std::strerror(errno)));
    if (S_ISLNK(st.st_mode)) continue;
    if (static_cast<std::uint64_t>(st.st_size) > max_locale_file_bytes)
      return base::err(PluginError::other(file_of(lang) + " is too large"));
    // The limit and the link rule are applied again on reading, because the file can change after
    // the lstat above.
    auto text = base::read_bounded(path, max_locale_file_bytes, base::Links::refuse);
    if (!text) {
      if (text.error() == base::too_large_text)
        return base::err(PluginError::other(file_of(lang) + " is too large"));
      return base::err(PluginError::unreadable(text.error()));
    }
    if (!valid_utf8(*text))
      return base::err(PluginError::unreadable("stream did not contain valid UTF-8"));
    auto table = parse_locale(lang, *text);
    if (!table) return base::err(table.take_error());
    // Two files cannot give one code: the names are distinct.
    result.emplace(std::move(lang), std::move(*table));
  }
  return result;
}

}  // namespace plugin
