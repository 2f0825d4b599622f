/*
 * Runs the settings code against real files in a temporary home folder, then its colour and locale
 * helpers on plain values. The fixture points HOME at that folder, so a test stores bytes at
 * file(), calls settings::get, save or unreadable, and looks at what is left on disk. Reading is
 * all or nothing: one bad value gives the defaults for every setting, and the file stays as it was
 * until a save. The tests after the fixture's own call the text reader, luminance, contrast and
 * the interface locale directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "logs/temp_folder.hpp"
#include "settings/settings.hpp"

namespace fs = std::filesystem;
using settings::Palette;
using settings::Settings;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

namespace {

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // getenv points into the environment, which the setenv below may overwrite, so the value is
    // copied first. An empty optional means HOME was not set, which TearDown must tell apart from
    // HOME set to an empty string.
    const char* home = std::getenv("HOME");
    saved_home_ = home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // googletest calls this even after a failed assertion, and before home_ is destroyed, so HOME is
  // put back before the folder object goes.
  void TearDown() override {
    if (saved_home_)
      ::setenv("HOME", saved_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  // Spelled out here and not asked of the settings code, so a change of the saved location fails
  // these tests.
  fs::path file() const { return home_.path() / "Documents" / "Brask" / "settings.json"; }
  // Bypasses settings::save, so a test can hold text that save would not produce.
  void store(const std::string& text) {
    fs::create_directories(file().parent_path());
    write_file(file(), text);
  }

 private:
  TempFolder home_;
  std::optional<std::string> saved_home_;
};

// The exact bytes of saved defaults, with no newline at the end. A new setting, a changed default
// or another key order has to be carried over here and into the compact form further down.
const char* const default_pretty = R"({
  "language": "",
  "theme": "dark",
  "keep_command": false,
  "no_auto_dock": false,
  "font_family": "ui-monospace, \"Cascadia Code\", \"Fira Code\", Menlo, Consolas, monospace",
  "font_size": 14,
  "scrollback_lines": 10000,
  "stack_cap": 100,
  "speedwalk_cap": 300,
  "palette": {
    "ansi": [
      "#000000",
      "#cc0000",
      "#4e9a06",
      "#c4a000",
      "#3465a4",
      "#75507b",
      "#06989a",
      "#d3d7cf",
      "#555753",
      "#ef2929",
      "#8ae234",
      "#fce94f",
      "#729fcf",
      "#ad7fa8",
      "#34e2e2",
      "#eeeeec"
    ],
    "fg": "#dddddd",
    "bg": "#111111"
  },
  "bold_is_bright": true,
  "log_level": "info",
  "speak_lines": null
})";

}  // namespace

TEST_F(SettingsFile, WithNoFileEverySettingIsItsDefault) {
  const Settings s = settings::get();
  EXPECT_EQ(s, Settings{});
  EXPECT_EQ(s.theme, "dark");
  EXPECT_EQ(s.stack_cap, 100u);
  EXPECT_EQ(s.speedwalk_cap, 300u);
  EXPECT_EQ(s.log_level, "info");
  EXPECT_EQ(s.speak_lines, std::nullopt);
  EXPECT_EQ(s.palette.ansi.size(), 16u);
  EXPECT_FALSE(fs::exists(file()));
}

// Some kinds of file, a named pipe for one, can block a plain open until another process acts, so
// the read goes through returns_promptly.
TEST_F(SettingsFile, AnythingButARegularFileGivesTheDefaultsAtOnce) {
  for (const auto kind : testing_support::odd_files) {
    testing_support::put_odd_file(file(), kind);
    EXPECT_EQ(testing_support::returns_promptly(file(), [] { return settings::get(); }), Settings{})
        << testing_support::name_of(kind);
  }
}

// Rows with a good "light" theme beside the fault would show a reader that keeps the good values,
// since the default theme is "dark". 4294967296 is 2^32, one more than a u32 holds.
TEST_F(SettingsFile, AnyBadValueGivesAllDefaultsAndTheFileStaysUntilTheNextSave) {
  const char* const bad[] = {
      R"({"theme":"light","font_size":-1})",
      R"({"theme":"light","palette":null})",
      R"({"theme":"light","theme":"dark"})",
      R"({"theme":"light","font_size":1.5})",
      R"({"theme":"light","stack_cap":4294967296})",
      R"({"theme":"light","language":null})",
      R"({"theme":"light","bold_is_bright":"yes"})",
      R"({"theme":"light"} trailing)",
      R"(["de","light",false,false,"f",1,2,3,4,{},true,"info","surplus"])",
      "{\"theme\":\"light\",\"language\":\"\xFF\"}",
      "not json",
      "",
  };
  for (const char* text : bad) {
    store(text);
    EXPECT_EQ(settings::get(), Settings{}) << text;
    EXPECT_EQ(read_file(file()), text);
  }
  Settings changed;
  changed.theme = "midnight";
  ASSERT_TRUE(settings::save(changed));
  EXPECT_EQ(settings::get(), changed);
}

// A hand-tuned file that does not read is never lost: the first save keeps its bytes under a name no
// earlier kept file has, and the file's reader text is there to tell the player.
TEST_F(SettingsFile, AnUnreadableFileIsKeptBesideTheFirstSaveThatReplacesIt) {
  const fs::path folder = file().parent_path();
  Settings changed;
  changed.theme = "midnight";
  // The rows depend on their order: each round leaves its kept file behind, so the next one finds
  // that name taken and moves on from no number to .1 and then .2.
  struct Row {
    std::string text;
    const char* error;  // a part of the reader's text
    const char* kept;
  } rows[] = {
      {R"({"theme":"light","palette":{"fg":"#ffffff",}})", "line 1 column", "settings.json.unreadable"},
      {"{\"theme\":\"\xFF\"}", "not UTF-8", "settings.json.unreadable.1"},
      {R"({"theme":"light","theme":"dark"})", "duplicate field `theme` at line 1 column", "settings.json.unreadable.2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kept);
    store(row.text);
    EXPECT_EQ(settings::get(), Settings{});
    // Asked before the save, so kept_as is the name the save is going to use; the check after the
    // save finds the bytes there.
    const auto problem = settings::unreadable();
    ASSERT_TRUE(problem);
    EXPECT_THAT(problem->error, ::testing::HasSubstr(row.error));
    EXPECT_EQ(problem->kept_as, row.kept);
    EXPECT_EQ(read_file(file()), row.text) << "reading changes nothing";
    ASSERT_TRUE(settings::save(changed));
    EXPECT_EQ(read_file(folder / row.kept), row.text);
    EXPECT_EQ(settings::get(), changed);
    EXPECT_FALSE(settings::unreadable());
  }
  // A readable file is replaced as before, and nothing more is kept.
  ASSERT_TRUE(settings::save(Settings{}));
  EXPECT_FALSE(fs::exists(folder / "settings.json.unreadable.3"));
  // A file that cannot even be opened keeps its bytes all the same.
  store("{\"theme\":\"light\"}");
  // Root may open a file whatever its mode, so the checks below run for other users only. Read
  // permission is given back to the kept file just to compare its bytes; keeping it had to work
  // without reading it.
  fs::permissions(file(), fs::perms::none);
  if (::geteuid() != 0) {
    ASSERT_TRUE(settings::unreadable());
    ASSERT_TRUE(settings::save(changed));
    fs::permissions(folder / "settings.json.unreadable.3", fs::perms::owner_read);
    EXPECT_EQ(read_file(folder / "settings.json.unreadable.3"), "{\"theme\":\"light\"}");
  }
  // A folder where the file belongs is no settings file: nothing to tell or keep, and the save fails.
  fs::remove_all(file());
  // The inner folder makes the outer one non-empty, so a plain remove of the path would fail too,
  // and the last check shows that the save cleared nothing away.
  fs::create_directories(file() / "inside");
  EXPECT_FALSE(settings::unreadable());
  EXPECT_FALSE(settings::save(changed));
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
}

// EF BB BF is U+FEFF in UTF-8, which some editors put at the start of a file. It must not make the
// file count as unreadable.
TEST_F(SettingsFile, ALeadingByteOrderMarkIsSkipped) {
  store("\xEF\xBB\xBF{\"theme\":\"light\"}");
  EXPECT_EQ(settings::get().theme, "light");
  EXPECT_FALSE(settings::unreadable());
}

TEST_F(SettingsFile, AbsentKeysTakeTheirDefaultsAndUnknownKeysAreIgnored) {
  struct Case {
    const char* text;
    Settings expected;
  };
  Settings light;
  light.theme = "light";
  // A palette with one key keeps the default bg and ansi: defaults are filled in inside the nested
  // object as well.
  Settings fg_only;
  fg_only.palette.fg = "#ffffff";
  Settings spoken;
  spoken.speak_lines = false;
  // An array gives the values in key order without names, and a short one leaves the rest at their
  // defaults: three values set language, theme and keep_command.
  Settings positional;
  positional.language = "de";
  positional.theme = "contrast";
  positional.keep_command = true;
  const Case cases[] = {
      {R"({"theme":"light"})", light},
      {R"({"extra":{"deep":[1,2,null]},"theme":"light"})", light},
      {R"({"palette":{"fg":"#ffffff"}})", fg_only},
      {R"({"speak_lines":false})", spoken},
      {R"({"speak_lines":null})", Settings{}},
      {R"(["de","contrast",true])", positional},
      {R"({"font_size":4294967295})", [] {
         // 4294967295 is 2^32 - 1, the largest u32, and is accepted; the reader sets no smaller
         // limit on the font size.
         Settings s;
         s.font_size = 4294967295u;
         return s;
       }()},
  };
  for (const Case& c : cases) {
    store(c.text);
    EXPECT_EQ(settings::get(), c.expected) << c.text;
  }
}

TEST_F(SettingsFile, SavedSettingsAreTwoSpacePrettyInKeyOrderAndReadBack) {
  ASSERT_TRUE(settings::save(Settings{}));
  EXPECT_EQ(read_file(file()), default_pretty);

  Settings s;
  s.language = "pt-BR";
  s.stack_cap = 0;  // written as it is; only the running caps are raised to 1
  // C3 A9 is one accented letter in UTF-8, and the quotes need escaping in JSON; both must come
  // back unchanged.
  s.font_family = "Caf\xC3\xA9 \"Mono\"";
  // One colour instead of sixteen reads back as one, so the list is neither filled up nor refused.
  s.palette.ansi = {"#010203"};
  s.log_level = "debug";
  ASSERT_TRUE(settings::save(s));
  EXPECT_NE(read_file(file()).find("\"stack_cap\": 0,"), std::string::npos);
  EXPECT_EQ(settings::get(), s);
  // The save goes through a temporary file beside the real one, which must be gone once it
  // succeeds.
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

TEST_F(SettingsFile, TheCompactFormHasTheSameKeysInTheSameOrder) {
  EXPECT_EQ(json::to_compact(Settings{}),
            R"({"language":"","theme":"dark","keep_command":false,"no_auto_dock":false,)"
            R"("font_family":"ui-monospace, \"Cascadia Code\", \"Fira Code\", Menlo, Consolas, )"
            R"(monospace","font_size":14,"scrollback_lines":10000,"stack_cap":100,)"
            R"("speedwalk_cap":300,"palette":{"ansi":["#000000","#cc0000","#4e9a06","#c4a000",)"
            R"("#3465a4","#75507b","#06989a","#d3d7cf","#555753","#ef2929","#8ae234","#fce94f",)"
            R"("#729fcf","#ad7fa8","#34e2e2","#eeeeec"],"fg":"#dddddd","bg":"#111111"},)"
            R"("bold_is_bright":true,"log_level":"info","speak_lines":null})");
}

TEST_F(SettingsFile, AFailedSaveNamesTheFileAndKeepsTheOldOne) {
  store("{\"theme\":\"light\"}");
  const fs::path blocked = file().string() + ".tmp";
  fs::create_directories(blocked / "inside");  // the temporary file cannot be made
  auto saved = settings::save(Settings{});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("could not write " + blocked.string() + ": "))
      << saved.error();
  // The failure comes while making the temporary file, before the real one is replaced, so the old
  // text is still whole.
  EXPECT_EQ(read_file(file()), "{\"theme\":\"light\"}");
}

// Compares only the start of each message and leaves the column number open.
TEST(SettingsReader, MessagesSayWhatWasWrong) {
  struct Case {
    const char* text;
    const char* starts;
  };
  const Case cases[] = {
      {R"({"font_size":-1})", "invalid value: integer `-1`, expected u32 at line 1 column"},
      {R"({"theme":"a","theme":"b"})", "duplicate field `theme` at line 1 column"},
      {R"({"palette":null})", "invalid type: null, expected struct Palette at line 1 column"},
      {R"({"stack_cap":2.5})", "invalid type: floating point `2.5`, expected u32 at line 1"},
  };
  for (const Case& c : cases) {
    auto s = settings::from_text(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_TRUE(s.error().starts_with(c.starts)) << s.error();
  }
}

TEST(Luminance, OfSixDigitColoursOnly) {
  struct Case {
    const char* colour;
    std::optional<double> luminance;
  };
  // The last row is seven bytes long, as a good colour is, so it is the digit check that must
  // refuse it. Its literal is split because the f's would otherwise be read as part of the hex
  // escape.
  const Case cases[] = {
      {"#ffffff", 1.0}, {"#FFFFFF", 1.0}, {"#000000", 0.0}, {"#fff", std::nullopt},
      {"ffffff", std::nullopt}, {"#ffgfff", std::nullopt}, {"#ffffff0", std::nullopt},
      {"#\xC3\xA9" "ffff", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto l = settings::luminance(c.colour);
    ASSERT_EQ(l.has_value(), c.luminance.has_value()) << c.colour;
    if (l) EXPECT_DOUBLE_EQ(*l, *c.luminance) << c.colour;
  }
}

// The ratio is (lighter + 0.05) / (darker + 0.05) in luminance: white and black give 1.05 / 0.05 =
// 21 whichever is the text. The two greys lie on either side of 4.5, the WCAG minimum for normal
// text. Expected values are rounded to two places, hence the tolerance of 0.005.
TEST(Contrast, IsTheWcagRatioOfTextOnBackground) {
  struct Case {
    const char* fg;
    const char* bg;
    std::optional<double> ratio;
  };
  const Case cases[] = {
      {"#dddddd", "#111111", 13.90}, {"#000000", "#ffffff", 21.0},
      {"#ffffff", "#000000", 21.0},  {"#777777", "#ffffff", 4.48},
      {"#767676", "#ffffff", 4.54},  {"#ffffff", "#767676", 4.54},
      {"#abc", "#ffffff", std::nullopt},
  };
  for (const Case& c : cases) {
    Palette p;
    p.fg = c.fg;
    p.bg = c.bg;
    p.ansi.clear();  // the ANSI colours take no part
    const auto ratio = p.contrast();
    ASSERT_EQ(ratio.has_value(), c.ratio.has_value()) << c.fg << " on " << c.bg;
    if (ratio) EXPECT_NEAR(*ratio, *c.ratio, 0.005) << c.fg << " on " << c.bg;
  }
  EXPECT_NEAR(*Palette{}.contrast(), 13.90, 0.005);
}

TEST(UiLocale, OnlyShortCodesOfLettersDigitsAndDashReplaceIt) {
  // The locale is shared by the whole process, so this holds only while nothing has set it earlier
  // in the same run.
  EXPECT_EQ(settings::ui_locale(), "");
  struct Case {
    std::string code;
    const char* stored;
  };
  // The rows run in order, and stored is what remains after all calls so far: a refused code
  // leaves the previous one in place. Sixteen characters are accepted and seventeen refused, as
  // are the empty code, an underscore and a letter outside ASCII.
  const Case cases[] = {
      {"pt-BR", "pt-BR"}, {"", "pt-BR"},           {std::string(17, 'a'), "pt-BR"},
      {"en_GB", "pt-BR"}, {std::string(16, 'a'), "aaaaaaaaaaaaaaaa"},
      {"de", "de"},       {"d\xC3\xA9", "de"},
  };
  for (const Case& c : cases) {
    settings::set_ui_locale(c.code);
    EXPECT_EQ(settings::ui_locale(), c.stored) << c.code;
  }
}
