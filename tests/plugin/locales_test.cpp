/*
 * Checks the rule for language codes, the cleaning of texts and the reading of a plugin's locales
 * folder into tables. The folder tests write files into a Folder, call read_locales on its path,
 * and compare the tables or the error that comes back. A single text goes straight to
 * parse_locale, with no folder at all. Tests share no folder, so they can run in any order.
 */
#include "plugin/locales.hpp"

#include <gtest/gtest.h>

#include "plugin/folder_fixture.hpp"

using plugin::PluginError;
using plugin_test::Folder;

namespace {

// Builds a JSON object of n strings under distinct keys, so repeated keys cannot lower the count:
// strings(2) is {"k0":"x","k1":"x"} and strings(0) is {}.
std::string strings(std::size_t n, std::size_t text_bytes = 1) {
  std::string out = "{";
  for (std::size_t i = 0; i < n; ++i) {
    // The comma goes before each entry but the first; a trailing one would make the text invalid
    // JSON and hide the limit under test.
    if (i) out += ",";
    out += "\"k" + std::to_string(i) + "\":\"" + std::string(text_bytes, 'x') + "\"";
  }
  return out + "}";
}

// Repeats a whole string, which the std::string fill constructor cannot do; zero or a negative n
// gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

}  // namespace

TEST(PluginLocales, LanguageCodes) {
  // Two lower-case letters, then optional parts joined by hyphens; ab12CD34 shows the longest part
  // accepted here, eight characters.
  for (const char* good : {"en", "pt-BR", "zh-Hant", "de-1996", "sr-Latn-RS", "en-ab12CD34"})
    EXPECT_TRUE(plugin::is_language_code(good)) << good;
  // The neighbours of the accepted forms: a part of one letter or of nine, an empty part between
  // two hyphens, an underscore as separator.
  for (const char* bad : {"", "EN", "eng", "e", "pt-", "pt_BR", "pt-B", "pt-abcdefghi", "-en",
                          "en--us", "é"})
    EXPECT_FALSE(plugin::is_language_code(bad)) << bad;
}

TEST(PluginLocales, CleaningDropsControlCharactersOnly) {
  // Only the escape byte goes, so its printable rest "[31m" stays. C2 85 and C2 9F are two-byte
  // control characters, while C2 A0, the no-break space, lies just past them and is kept. The
  // literal is split after \x7f because the f would otherwise be read as part of the hex escape.
  EXPECT_EQ(plugin::clean_msg("a\tb\nc\rd\x1b[31me\x7f" "f\xC2\x85g\xC2\x9Fh\xC2\xA0i"),
            "a\tb\ncd[31mefg" "h\xC2\xA0i");
  // The length is given because a plain C string would end at the NUL.
  EXPECT_EQ(plugin::clean_msg(std::string("a\0b", 3)), "ab");
}

TEST(PluginLocales, ReadsTablesKeepingTheLastOfRepeatedKeys) {
  Folder f;
  f.write("locales/en.json", R"({"b":"B","a":"first","a":"last\u001b"})");
  f.write("locales/pt-BR.json", R"({"hi":"olá"})");
  f.write("locales/README.txt", "not a table");
  f.write("locales/EN.JSON", "ignored: the extension is not exactly json");
  f.write("locales/en.json.bak", "ignored");
  f.write("locales/noext", "ignored");
  auto read = plugin::read_locales(f.path());
  ASSERT_TRUE(read) << read.error().shown();
  plugin::Messages expected{{"en", {{"a", "last"}, {"b", "B"}}}, {"pt-BR", {{"hi", "olá"}}}};
  EXPECT_EQ(*read, expected);

  // A plugin without a locales folder is normal and gives an empty result, not an error.
  Folder none;
  auto empty = plugin::read_locales(none.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  none.write("locales", "a file, not a folder");
  EXPECT_TRUE(plugin::read_locales(none.path()));
}

TEST(PluginLocales, LimitsAtAndPastTheirBounds) {
  std::string big_file = R"({"k":"v"})";
  // Spaces after the object are legal JSON, so the file grows from 9 bytes to the limit while its
  // table stays the same.
  big_file += std::string(65'536 - big_file.size(), ' ');
  ASSERT_EQ(big_file.size(), 65'536u);
  struct Case {
    const char* what;
    std::string name, text;
    std::string shown;  // empty: loads
  };
  const std::string prefix = "that plugin's manifest is not valid: ";
  // The shrinking text decodes to 1,000 + 24 = 1,024 bytes but takes 1,048 as written, so it loads
  // only if escapes are decoded before the length is checked. In the last case the \xff byte is
  // missing from the name in the message.
  const Case cases[] = {
      {"file at its size", "en.json", big_file, ""},
      {"file past its size", "en.json", big_file + " ", "locales/en.json is too large"},
      {"400 strings", "en.json", strings(400), ""},
      {"401 strings", "en.json", strings(401), prefix + "locales/en.json has too many strings"},
      {"key of 160", "en.json", "{\"" + std::string(160, 'k') + "\":\"v\"}", ""},
      {"key of 161", "en.json", "{\"" + std::string(161, 'k') + "\":\"v\"}",
       prefix + "a key in locales/en.json is missing or too long"},
      {"empty key", "en.json", R"({"":"v"})", prefix + "a key in locales/en.json is missing or too long"},
      {"text of 1024 shrinking when cleaned", "en.json",
       "{\"k\":\"" + std::string(1000, 'x') + repeat("\\r", 24) + "\"}", ""},
      {"text of 1025", "en.json", "{\"k\":\"" + std::string(1025, 'x') + "\"}",
       prefix + "the string for k in locales/en.json is too long"},
      {"upper-case code", "EN.json", "{}",
       prefix + "locales/EN.json is not a language code; name it like en.json or pt-BR.json"},
      {"language name", "english.json", "{}",
       prefix + "locales/english.json is not a language code; name it like en.json or pt-BR.json"},
      {"not UTF-8 name", "\xff.json", "{}",
       prefix + "locales/.json is not a language code; name it like en.json or pt-BR.json"},
  };
  for (const auto& c : cases) {
    Folder f;
    f.write("locales/" + c.name, c.text);
    auto read = plugin::read_locales(f.path());
    if (c.shown.empty()) {
      // The streamed part is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(read) << c.what << ": " << read.error().shown();
    } else {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error().shown(), c.shown) << c.what;
    }
  }
}

TEST(PluginLocales, BadContentNamesTheFileAndTheReason) {
  struct Case {
    const char* what;
    std::string text;
    std::string start;
  };
  const std::string prefix = "that plugin's manifest is not valid: locales/de.json is not a set of strings: ";
  // Just the last text fails as a file that could not be read; the others are read and then
  // refused by the parser.
  const Case cases[] = {
      {"array", "[]", prefix},
      {"number value", R"({"a":1})", prefix},
      {"nested object", R"({"a":{}})", prefix},
      {"trailing text", R"({"a":"b"} x)", prefix},
      {"not JSON", "{", prefix},
      {"not UTF-8", "{\"a\":\"\xff\"}", "that plugin's manifest could not be read: "},
  };
  for (const auto& c : cases) {
    Folder f;
    f.write("locales/de.json", c.text);
    auto read = plugin::read_locales(f.path());
    ASSERT_FALSE(read) << c.what;
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(read.error().shown().rfind(c.start, 0), 0u) << c.what << ": " << read.error().shown();
    // Something must follow the prefix, so the reason is never left blank, whatever its wording.
    EXPECT_GT(read.error().shown().size(), c.start.size()) << c.what;
  }
}

TEST(PluginLocales, ReaderMessagesCarryTheirPosition) {
  // The 1 is the sixth character of the text, hence column 6.
  auto read = plugin::parse_locale("de", R"({"a":1})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().shown(),
            "that plugin's manifest is not valid: locales/de.json is not a set of strings: "
            "invalid type: integer `1`, expected a string at line 1 column 6");
}

TEST(PluginLocales, LinksFoldersAndLanguageCount) {
  Folder outside;
  outside.write("de.json", R"({"a":"b"})");
  {
    Folder f;
    f.link(outside / "de.json", "locales/de.json");
    auto read = plugin::read_locales(f.path());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());  // the link is skipped, even though it leads to a valid table
  }
  {
    Folder f;
    f.link(outside.path(), "locales");  // a linked folder of tables is not followed either
    auto read = plugin::read_locales(f.path());
    ASSERT_TRUE(read) << read.error().shown();
    EXPECT_TRUE(read->empty());
  }
  {
    Folder f;
    // The name is checked before the link is skipped, so a badly named link is an error where a
    // well named one is ignored.
    f.link(outside / "de.json", "locales/DE.json");  // still checked against the code rule
    EXPECT_FALSE(plugin::read_locales(f.path()));
  }
  {
    Folder f;
    // Unlike a link, a folder with a table's name is reported and not skipped.
    f.dir("locales/de.json");
    auto read = plugin::read_locales(f.path());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, PluginError::Kind::unreadable);
  }
  {
    Folder f;
    // Opening a FIFO for reading normally waits for a writer, and there is none here.
    f.fifo("locales/de.json");
    auto read = plugin::read_locales(f.path());  // must not block
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, PluginError::Kind::unreadable);
  }
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  Folder f;
  // Two letters give 32 different codes: aa to az for 0 to 25, then ba to bf for 26 to 31.
  for (int i = 0; i < 32; ++i)
    f.write(std::string("locales/") + letters[i / 26] + letters[i % 26] + ".json", "{}");
  auto full = plugin::read_locales(f.path());
  ASSERT_TRUE(full) << full.error().shown();
  EXPECT_EQ(full->size(), 32u);
  // The loop stops at bf, so zz is a new name and the 33rd language.
  f.write("locales/zz.json", "{}");
  auto over = plugin::read_locales(f.path());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().shown(), "that plugin's manifest is not valid: it ships too many languages");
}
