/*
 * Checks that a world written as JSON text is read back, refused or stripped as it should be. Most
 * tests start from sample(), change a few fields, and either wrap the JSON by hand with file_of or
 * write it with bundle::to_json; the text then goes through bundle::from_json, and the result or
 * the exact error message is compared. The hand-made wrapper lets a test choose version and kind
 * freely. The last test leaves JSON aside and runs bundle::read_file on real files, a FIFO and a
 * folder.
 */
#include "bundle/bundle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "logs/temp_folder.hpp"

namespace {

using testing_support::TempFolder;
using testing_support::write_file;

// Only name, host and port are set and the rest keeps its defaults, so when a test changes one
// field, a different outcome can be traced to that field.
profiles::Profile sample() {
  profiles::Profile p;
  p.name = "Home";
  p.host = "mud.example";
  p.port = 4000;
  return p;
}

// The file text around a world given as JSON, with brask, kind and app as given.
std::string file_of(const std::string& brask, const std::string& kind, const std::string& world_json) {
  // The arguments are pasted in raw. A string value must therefore bring its own JSON quotes, and
  // a case can pass -1 or 1.5 as the version.
  return R"({"brask":)" + brask + R"(,"kind":)" + kind + R"(,"app":"0.67.0","profile":)" + world_json + "}";
}
std::string world_json(const profiles::Profile& p = sample()) { return json::to_compact(p); }

// Some cases hold two faults to pin which check wins: version 7 with kind "macro" reports the
// kind, and a world with both name and host blank reports the name. The version has to fit an
// unsigned 32-bit number: 4294967295 still counts as newer, while 4294967296 makes the file no
// export at all.
TEST(BundleFromJson, RefusesWhatIsNotAWorldExportInCheckOrder) {
  const std::string not_export = "That file is not a Brask world export.";
  const std::string newer = "That world was exported by a newer version of Brask. Update, then import it.";
  auto blank_name = sample();
  // The bytes C2 A0 are a no-break space in UTF-8, so a name counts as blank by Unicode white
  // space and not just by ASCII spaces.
  blank_name.name = " \xC2\xA0 ";
  blank_name.host = "";
  auto blank_host = sample();
  blank_host.host = "\t";
  struct Case {
    std::string label, text, error;  // error empty: accepted
  };
  // The last text is nothing but spaces, which is no JSON either. Getting the size message for it
  // shows that the bound takes precedence over a parse error.
  const Case cases[] = {
      {"object", file_of("1", R"("profile")", world_json()), ""},
      {"array form", R"([1,"profile","0.67.0",)" + world_json() + "]", ""},
      {"no app", R"({"brask":1,"kind":"profile","profile":)" + world_json() + "}", ""},
      {"brask 0", file_of("0", R"("profile")", world_json()), ""},
      {"a number", "5", not_export},
      {"brask 2", file_of("2", R"("profile")", world_json()), newer},
      {"brask at its top", file_of("4294967295", R"("profile")", world_json()), newer},
      {"brask past u32", file_of("4294967296", R"("profile")", world_json()), not_export},
      {"brask -1", file_of("-1", R"("profile")", world_json()), not_export},
      {"brask 1.5", file_of("1.5", R"("profile")", world_json()), not_export},
      {"kind in capitals", file_of("1", R"("Profile")", world_json()), "That file holds \"Profile\", not a world."},
      {"kind before version", file_of("7", R"("macro")", world_json()), "That file holds \"macro\", not a world."},
      {"no kind", R"({"brask":1,"profile":)" + world_json() + "}", not_export},
      {"no profile", R"({"brask":1,"kind":"profile"})", not_export},
      {"a bad world", file_of("1", R"("profile")", R"({"name":"x"})"), not_export},
      {"a key twice", R"({"brask":1,"brask":1,"kind":"profile","profile":)" + world_json() + "}", not_export},
      {"trailing text", file_of("1", R"("profile")", world_json()) + " x", not_export},
      {"blank name and host", file_of("1", R"("profile")", world_json(blank_name)), "That world has no name."},
      {"blank host", file_of("1", R"("profile")", world_json(blank_host)), "That world has no address."},
      {"over the bound", std::string(bundle::max_bytes + 1, ' '), "That file is too large to be a Brask world."},
  };
  for (const auto& c : cases) {
    const auto read = bundle::from_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read.ok()) << c.label << ": " << (read.ok() ? "" : read.error());
      // EXPECT_TRUE lets the test go on after a failure, so the result is tested again before the
      // world in it is read.
      if (read.ok()) EXPECT_EQ(read->name, "Home") << c.label;
    } else {
      ASSERT_FALSE(read.ok()) << c.label;
      EXPECT_EQ(read.error(), c.error) << c.label;
    }
  }
}

// Fills each field that an import has to clear, mixes scripted and plain rules, and sends the
// world through to_json and from_json. Plain rules must come back enabled, or the import would
// switch off more than scripts.
TEST(BundleFromJson, StripsTheWritersInstallationAndDisarmsScripts) {
  auto w = sample();
  w.name = "  Spaced  ";
  w.auto_login = true;
  w.tls = true;
  w.link = "family";
  w.tls_pin = "aa:bb";
  w.approved_plugins.push_back({"p", "d", "1.0", {}});
  w.plugin_overrides.push_back({"p", {"x"}, {}, {}});
  w.wires.push_back({"w1", "", "out", profiles::WireTo::Command{"say hi"}});
  // Triggers and aliases both take a Trigger, so one helper builds the entries for both lists.
  auto rule = [](std::string id, trigger::Action action, bool enabled = true) {
    trigger::Trigger t;
    t.id = std::move(id);
    t.action = std::move(action);
    t.enabled = enabled;
    return t;
  };
  // c2 is off before the export. It must stay off, and the preview below still counts it as
  // disarmed.
  w.triggers = {rule("c1", trigger::action::Code{"x()"}), rule("c2", trigger::action::Code{"y()"}, false),
                rule("g", trigger::action::Gag{})};
  for (const char* id : {"a1", "a2", "a3"}) w.aliases.push_back(rule(id, trigger::action::Send{"look"}));
  // Macros and timers keep their default `enabled` flag. The checks on macros[1] and timers[1]
  // rely on that default being on.
  w.macros.resize(2);
  w.macros[0].action = trigger::action::Code{"z()"};
  w.macros[1].action = trigger::action::Send{"n"};
  w.timers.resize(2);
  w.timers[0].code = true;

  const auto read = bundle::from_json(*bundle::to_json(w, true, "0.67.0"));
  ASSERT_TRUE(read.ok()) << read.error();
  const profiles::Profile& got = *read;
  // The outer spaces stay: blankness is tested at import, but the name itself is not trimmed.
  EXPECT_EQ(got.name, "  Spaced  ");
  EXPECT_FALSE(got.auto_login);
  EXPECT_TRUE(got.tls);
  EXPECT_EQ(got.link, "");
  EXPECT_EQ(got.tls_pin, "");
  EXPECT_TRUE(got.approved_plugins.empty());
  EXPECT_TRUE(got.plugin_overrides.empty());
  EXPECT_TRUE(got.wires.empty());
  EXPECT_FALSE(got.triggers[0].enabled);
  EXPECT_FALSE(got.triggers[1].enabled);
  EXPECT_TRUE(got.triggers[2].enabled);
  for (const auto& a : got.aliases) EXPECT_TRUE(a.enabled);
  EXPECT_FALSE(got.macros[0].enabled);
  EXPECT_TRUE(got.macros[1].enabled);
  EXPECT_FALSE(got.timers[0].enabled);
  EXPECT_TRUE(got.timers[1].enabled);
  const auto preview = bundle::preview(got, false);
  // disarmed is 4: the triggers c1 and c2, the first macro and the first timer. Macros count there
  // although the preview gives no total of their own.
  EXPECT_EQ(json::to_compact(preview),
            R"({"name":"  Spaced  ","host":"mud.example","port":4000,"taken":false,"triggers":3,"aliases":3,"timers":2,"disarmed":4})");
}

// A palette that fails the check is dropped while the world around it is still accepted, so each
// case expects a successful read.
TEST(BundleFromJson, KeepsOnlyAReadablePalette) {
  struct Case {
    std::string label, fg, bg;
    bool kept;
  };
  // Unreadable means that the text is not taken as a colour: "white" is a name and "#00000" has
  // one digit too few. The other two refusals parse well but leave text too close to its
  // background.
  const Case cases[] = {
      {"white on black", "#ffffff", "#000000", true},
      {"same colours", "#777777", "#777777", false},
      {"unreadable text colour", "white", "#000000", false},
      {"unreadable background", "#ffffff", "#00000", false},
      {"low contrast", "#777777", "#888888", false},
  };
  for (const auto& c : cases) {
    auto w = sample();
    settings::Palette palette;
    palette.fg = c.fg;
    palette.bg = c.bg;
    palette.ansi.assign(16, "#123456");  // the ANSI colours do not count
    w.palette = palette;
    const auto read = bundle::from_json(*bundle::to_json(w, false, ""));
    ASSERT_TRUE(read.ok()) << c.label;
    EXPECT_EQ(read->palette.has_value(), c.kept) << c.label;
  }
}

TEST(BundleToJson, WritesTheLoginCommandsOnlyWhenAsked) {
  auto w = sample();
  w.auto_login = true;
  w.login_commands = "one\ntwo";
  const std::string without = *bundle::to_json(w, false, "0.67.0");
  const std::string with = *bundle::to_json(w, true, "0.67.0");
  // The key stays in the text even when the commands are withheld; just its value changes.
  EXPECT_THAT(without, ::testing::HasSubstr("\"login_commands\": \"\""));
  EXPECT_THAT(with, ::testing::HasSubstr("\"login_commands\": \"one\\ntwo\""));
  for (const auto* text : {&without, &with}) {
    // auto_login was set to true above, yet it goes out as false in both texts, even in the one
    // that carries the login commands.
    EXPECT_THAT(*text, ::testing::HasSubstr("\"auto_login\": false"));
    EXPECT_THAT(*text, ::testing::StartsWith("{\n  \"brask\": 1,\n  \"kind\": \"profile\",\n  \"app\": \"0.67.0\","));
    EXPECT_EQ(text->back(), '}');
  }
}

TEST(BundleReadFile, ReadsRegularFilesUpToTheBound) {
  TempFolder dir;
  const auto at_bound = dir.path() / "at.json", past = dir.path() / "past.json", latin = dir.path() / "latin.json";
  // Spaces are no world, but read_file has to return them: it judges size and encoding, and the
  // JSON is left to from_json.
  write_file(at_bound, std::string(bundle::max_bytes, ' '));
  write_file(past, std::string(bundle::max_bytes + 1, ' '));
  // A lone E9 byte is a Latin-1 letter and not valid UTF-8, so this file opens normally and fails
  // on its content.
  write_file(latin, "\xE9t\xE9");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(bundle::read_file(at_bound)->size(), bundle::max_bytes);
  EXPECT_EQ(bundle::read_file(past).error(), "That file is too large to be a Brask world.");
  // The part after the colon is the system's own wording for the error, here for a missing file
  // and below for a folder.
  EXPECT_EQ(bundle::read_file(dir.path() / "none").error(), "Could not open that file: No such file or directory");
  EXPECT_THAT(bundle::read_file(latin).error(), ::testing::StartsWith("Could not read that file: "));
  // A FIFO is refused without waiting for a writer.
  EXPECT_THAT(bundle::read_file(dir.path() / "fifo").error(), ::testing::StartsWith("Could not read that file: "));
  EXPECT_EQ(bundle::read_file(dir.path()).error(), "Could not read that file: Is a directory");
}

}  // namespace
