// The diagnostics plugin that ships with the client: its folder as the loader sees it, and its
// Lua paging the real diagnostics ring to the panel in a real Lua state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <set>

#include "db/store.hpp"
#include "diag/ring.hpp"
#include "logs/temp_folder.hpp"
#include "plugin/load.hpp"
#include "script/run.hpp"
#include "script/state.hpp"

namespace {

std::filesystem::path shipped() { return std::filesystem::path(BRASK_SOURCE_DIR) / "plugins" / "diagnostics"; }

plugin::Loaded load_shipped() {
  auto loaded = plugin::load_plugin(shipped());
  if (!loaded) ADD_FAILURE() << loaded.error().shown();
  return loaded ? std::move(*loaded) : plugin::Loaded{};
}

std::set<std::string> keys(const std::map<std::string, std::string>& table) {
  std::set<std::string> out;
  for (const auto& [key, text] : table) out.insert(key);
  return out;
}

}  // namespace

TEST(DiagnosticsPlugin, LoadsWithOnlyTheDiagnosticsCapabilityAndFourMatchingLocales) {
  auto loaded = load_shipped();
  const auto& m = loaded.manifest;
  EXPECT_EQ(m.id, "diagnostics");
  EXPECT_EQ(m.capabilities, std::vector<plugin::Capability>{plugin::Capability::diagnostics});
  EXPECT_TRUE(m.targets.empty());
  EXPECT_TRUE(m.rules.is_empty());
  ASSERT_TRUE(m.panel);
  EXPECT_EQ(m.panel->js, "panel.js");
  EXPECT_FALSE(loaded.entry_lua.empty());
  ASSERT_EQ(m.messages.size(), 4u);
  const auto english = keys(m.messages.at("en"));
  EXPECT_TRUE(english.contains("panel"));
  for (const char* lang : {"de", "es", "nl"}) EXPECT_EQ(keys(m.messages.at(lang)), english) << lang;
}

TEST(DiagnosticsPlugin, PagesFullRingUnderThePanelLimitLosingAndDoublingNothing) {
  auto loaded = load_shipped();
  struct Row {
    const char* name;
    std::size_t field_count;
  };
  for (const Row& row : {Row{"quote-filled messages", 0}, Row{"quote-filled messages and fields", 8}}) {
    SCOPED_TRACE(row.name);
    // 500 new records push every older one out of the ring.
    for (int i = 0; i < 500; ++i) {
      diag::Entry e;
      e.level = "WARN";
      e.target = "brask::t" + std::to_string(i);  // consecutive records must not fold
      e.message = std::string(512, '"');
      static const char* const names[] = {"at", "msg", "opt", "file", "port", "rule", "error", "rooms"};
      for (std::size_t f = 0; f < row.field_count; ++f) e.fields.emplace_back(names[f], std::string(256, '"'));
      diag::record(std::move(e));
    }
    const auto ring = diag::since(0);
    ASSERT_EQ(ring.size(), 500u);

    testing_support::TempFolder home;
    db::Store store{home.path() / "Data" / "World", home.path() / "Data"};
    base::Locked<vars::Vars> vars{"vars"};
    net::Feeds feeds;
    script::Context context{store, vars, feeds};
    // The paging is under test, not the time limit: a slow sanitised build on a loaded machine may
    // take longer than a run is given in play.
    auto state = script::new_lua(script::RunLimits{std::chrono::seconds(120)});
    ASSERT_TRUE(state) << state.error();
    const script::Caps caps{false, false, false, false, false, true};
    auto boot = script::run_inner(*state, context, loaded.entry_lua, nullptr, caps, std::nullopt, script::CodeJob{});
    ASSERT_TRUE(boot) << boot.error();

    std::vector<std::uint64_t> seen;
    std::size_t largest_page = 0;
    std::uint64_t after = ring.front().seq - 1;
    for (int asks = 0; asks < 600; ++asks) {
      auto out = script::deliver_panel(*state, context, caps, R"({"after":)" + std::to_string(after) + "}");
      ASSERT_TRUE(out) << out.error();
      ASSERT_EQ(out->panel_messages.size(), 1u);
      const auto& text = out->panel_messages[0];
      EXPECT_LT(text.size(), 65'536u);
      auto answer = nlohmann::json::parse(text);
      EXPECT_EQ(answer["after"], after);
      for (const auto& r : answer["records"]) {
        seen.push_back(r["seq"].get<std::uint64_t>());
        EXPECT_EQ(r["msg"], std::string(512, '"'));
      }
      largest_page = std::max(largest_page, answer["records"].size());
      if (!answer["more"].get<bool>()) break;
      ASSERT_TRUE(answer["records"].is_array() && !answer["records"].empty());
      after = seen.back();
    }
    std::vector<std::uint64_t> expected;
    for (const auto& r : ring) expected.push_back(r.seq);
    EXPECT_EQ(seen, expected);
    // Full pages while they fit; halved ones when the fields fill them.
    EXPECT_EQ(largest_page, row.field_count ? 12u : 50u);

    // Nothing newer: an empty page, and no more to come. A request the plugin cannot read gets
    // no answer.
    auto none = script::deliver_panel(*state, context, caps, R"({"after":)" + std::to_string(ring.back().seq) + "}");
    ASSERT_TRUE(none);
    ASSERT_EQ(none->panel_messages.size(), 1u);
    auto empty = nlohmann::json::parse(none->panel_messages[0]);
    EXPECT_TRUE(empty["records"].empty());
    EXPECT_FALSE(empty["more"].get<bool>());
    for (const char* bad : {R"({"after":-1})", R"({"after":"x"})", "[1]", R"({"after":1.5})"}) {
      auto ignored = script::deliver_panel(*state, context, caps, bad);
      ASSERT_TRUE(ignored) << bad << ": " << ignored.error();
      EXPECT_TRUE(ignored->panel_messages.empty()) << bad;
    }
  }
}
