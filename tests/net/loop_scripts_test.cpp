// The session loop with its Lua host: real states and plugin text, over a loopback connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "net/loop_fixture.hpp"
#include "scripting/plugin_boot.hpp"
#include "trigger/engine.hpp"

namespace {

using namespace std::chrono_literals;
using boot_test::boot;
using boot_test::to_command;
using boot_test::to_input;
using loop_test::Client;
using loop_test::Connected;
using loop_test::Game;


trigger::Trigger code_rule(std::string id, std::string pattern, std::string source) {
  trigger::Trigger t;
  t.id = t.name = std::move(id);
  t.pattern = std::move(pattern);
  t.action = trigger::Action::Code{std::move(source)};
  return t;
}

// Where `text` first shows in the page's events, npos when it never did.
std::size_t seen_at(const std::string& events, std::string_view text) { return events.find(text); }

void queue(Client& client, net::Outgoing item) { client.sender->send(std::move(item)); }

}  // namespace

TEST(SessionScripts, PluginsStartBeforeTheGameIsReadAndTheirEntryOutputGoesNowhere) {
  Connected c([](Client& client) {
    client.in.scripts.boots = {
        boot("quiet", ""),
        boot("broken", "On('in', function(m) Echo('heard ' .. m) end) error('oops', 0)"),
        boot("loud", "Emit('ready', true) Send('never') Echo('never') Panel.send({}) Gag()"),
    };
    *client.wires->lock() = {to_input("", "go", "broken", "in"), to_input("loud", "ready", "broken", "in")};
    *client.in.triggers->lock() = trigger::compile({code_rule("t", "^hello$", "Emit('go', 'x')")});
  });
  c.game.send("hello\r\n");
  ASSERT_TRUE(c.client.events.wait_for("heard x")) << c.client.events.joined();
  const std::string events = c.client.events.joined();
  const auto failed = seen_at(events, R"("text":"A plugin failed to start: oops\nstack traceback:)");
  const auto emitted = seen_at(events, "loud emitted while starting up, which reaches nothing. Emit from a trigger, a "
                                       "timer or your panel instead.");
  const auto hello = seen_at(events, R"("text":"hello")");
  ASSERT_NE(failed, std::string::npos) << events;
  ASSERT_NE(emitted, std::string::npos) << events;
  EXPECT_LT(failed, emitted);
  EXPECT_LT(emitted, hello);
  // The failed plugin kept the handler it registered; the loud one's output went nowhere.
  EXPECT_EQ(seen_at(events, "never"), std::string::npos) << events;
  EXPECT_EQ(seen_at(events, R"("kind":"panel")"), std::string::npos) << events;
  EXPECT_EQ(seen_at(events, "heard true"), std::string::npos) << events;
  c.client.sender.reset();
  ASSERT_TRUE(c.client.end());
  EXPECT_EQ(c.game.received().find("never"), std::string::npos);
}

TEST(SessionScripts, ACodeTriggerSendsEchoesRoutesAndKeepsItsVariable) {
  Connected c([](Client& client) {
    auto later = code_rule("later", "^You see", "Gag() Echo('later on')");
    later.delay_min = later.delay_max = 0.01;
    *client.in.triggers->lock() = trigger::compile(
        {code_rule("see", R"(^You see (?<what>\w+)\.$)",
                   "Send('kill ' .. matches[1]) Echo('target: ' .. matches.what)"
                   " EchoTo('chat', 'seen ' .. matches[1]) SetVar('target', matches[1]) Panel.send({seen = matches[1]})"),
         later});
  });
  c.game.send("You see orc.\r\n");
  ASSERT_TRUE(c.game.got("kill orc\r\n"));
  ASSERT_TRUE(c.client.events.wait_for("later on")) << c.client.events.joined();
  EXPECT_EQ(c.client.vars->lock()->find("target"), "orc");
  c.client.sender.reset();
  ASSERT_TRUE(c.client.end());
  const auto events = c.client.events.all();
  // The panel message goes out at once, the echo after the line that fired it, the pane line on
  // its own; the delayed job's Gag comes too late to hide anything.
  std::string kinds;
  for (const auto& e : events) {
    if (e == R"({"kind":"panel","plugin":"","body":"{\"seen\":\"orc\"}"})") {
      kinds += "panel ";
    } else if (const auto line = e.find(R"("text":"You see orc.")"); line != std::string::npos) {
      kinds += e.find(R"("text":"target: orc")", line) != std::string::npos ? "batch+echo " : "batch ";
    } else if (e.find(R"({"kind":"routed","pane":"chat")") == 0 && e.find("seen orc") != std::string::npos) {
      kinds += "routed ";
    } else if (e.find("later on") != std::string::npos) {
      kinds += "later ";
    }
  }
  EXPECT_EQ(kinds, "panel batch+echo routed later ") << c.client.events.joined();
}

TEST(SessionScripts, ChannelItemsReachTheScriptsTheyName) {
  Connected c([](Client& client) {
    client.in.scripts.boots = {
        boot("p", "Panel.on(function(m) Send('panel ' .. m.n) Panel.send({echo = m.n}) Emit('o', m.n) Gag() end)"),
        boot("broken", "Panel.on(function(m) Send('broken heard') end) error('late', 0)"),
    };
    *client.wires->lock() = {to_command("p", "o", "wired")};
  });
  queue(c.client, net::Outgoing{net::Outgoing::Panel{"nobody", "{}"}});
  queue(c.client, net::Outgoing{net::Outgoing::Panel{"p", "not json"}});
  queue(c.client, net::Outgoing{net::Outgoing::Panel{"p", R"({"n":2})"}});
  queue(c.client, net::Outgoing{net::Outgoing::Panel{"broken", "{}"}});
  trigger::ScriptJob job;
  job.source = "Echo('from a job') Gag() Send('job sent')";
  queue(c.client, net::Outgoing{net::Outgoing::Job{job}});
  ASSERT_TRUE(c.game.got("job sent\r\n"));
  ASSERT_TRUE(c.game.got("broken heard\r\n"));
  ASSERT_TRUE(c.client.events.wait_for("from a job"));
  ASSERT_TRUE(c.client.events.wait_for(R"("kind":"panel")"));
  // Panel messages wait for their turn after the job, but keep their own order; the panel's
  // command and its wired one come from one run.
  const std::string received = c.game.received();
  EXPECT_NE(received.find("panel 2\r\nwired\r\n"), std::string::npos) << received;
  EXPECT_LT(received.find("panel 2"), received.find("broken heard")) << received;
  EXPECT_EQ(received.size(), std::string("panel 2\r\nwired\r\nbroken heard\r\njob sent\r\n").size()) << received;
  auto events = c.client.events.all();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(events.front().find("A plugin failed to start: late"), std::string::npos);
  events.erase(events.begin());
  std::sort(events.begin(), events.end());
  std::string rest;
  for (const auto& e : events) rest += e + "\n";
  // Nothing for the two that had nowhere to go; the panel's own message back to it, and the job's
  // echo in a batch of its own.
  EXPECT_EQ(rest,
            R"({"kind":"batch","lines":[{"spans":[{"text":"from a job","style":{"fg":{"kind":"default"},"bg":{"kind":"default"},"bold":false,"dim":false,"italic":false,"underline":false,"reverse":false}}],"prompt":false}],"pending":null})"
            "\n"
            R"({"kind":"panel","plugin":"p","body":"{\"echo\":2}"})"
            "\n");
}

TEST(SessionScripts, APanelTakesItsTurnAfterTheGameAndThePlayerAndOnlyItsNewestMessageWaits) {
  Connected c([](Client& client) {
    client.in.scripts.boots = {
        boot("p", "Panel.on(function(m) Send('p ' .. m.n) end)"),
        boot("q", "Panel.on(function(m) Send('q ran') end)"),
        boot("r", "Panel.on(function(m) Send('r ran') end)"),
    };
    *client.in.triggers->lock() = trigger::compile({code_rule("t", "^hello$", "Send('answer')")});
  });
  // A job that holds the loop for its whole time limit, so everything below waits together.
  trigger::ScriptJob busy;
  busy.source = "while true do end";
  queue(c.client, net::Outgoing{net::Outgoing::Job{busy}});
  c.game.send("hello\r\n");
  for (int n = 1; n <= 30; ++n) queue(c.client, net::Outgoing{net::Outgoing::Panel{"p", R"({"n":)" + std::to_string(n) + "}"}});
  queue(c.client, net::Outgoing{net::Outgoing::Panel{"q", "{}"}});
  queue(c.client, net::Outgoing{net::Outgoing::Panel{"r", "{}"}});
  c.client.queue("typed\r\n");
  ASSERT_TRUE(c.game.got("r ran\r\n")) << c.game.received();
  ASSERT_TRUE(c.game.got("answer\r\n")) << c.game.received();
  const std::string received = c.game.received();
  // The player's command first, one run for thirty messages, and the game's line answered before
  // the panels' queue has run out (it used to wait behind every message).
  EXPECT_EQ(received.rfind("typed\r\n", 0), 0u) << received;
  EXPECT_NE(received.find("p 30\r\n"), std::string::npos) << received;
  EXPECT_EQ(received.find("p "), received.rfind("p ")) << received;
  EXPECT_LT(received.find("answer"), received.find("r ran")) << received;
  EXPECT_EQ(received.size(), std::string("typed\r\nanswer\r\np 30\r\nq ran\r\nr ran\r\n").size()) << received;
}

TEST(SessionScripts, APanelHandlerFailingFiveTimesInARowIsSwitchedOffOnceAndRunsNoMore) {
  Connected c([](Client& client) {
    client.in.scripts.limits = script::RunLimits{};
    client.in.booted = std::make_shared<net::Booted>(
        "booted", std::vector<net::BootedPlugin>{{"p", "d"}, {"ok", "d"}});
    client.in.scripts.boots = {
        boot("p", "Panel.on(function(m) SetVar('runs', tostring((tonumber(GetVar('runs')) or 0) + 1))"
                  " if m.pass then return end while true do end end)"),
        boot("ok", "Panel.on(function(m) Send('ok ' .. m.n) end)"),
    };
    *client.in.triggers->lock() = trigger::compile({code_rule("t", "^hello$", "Send('answer')")});
  });
  auto runs = [&] { return c.client.vars->lock()->find("runs"); };
  auto panel = [&](std::string plugin, std::string body) {
    queue(c.client, net::Outgoing{net::Outgoing::Panel{std::move(plugin), std::move(body)}});
  };
  // Each run is waited for, so no message merges with another. A success in between starts the count again.
  auto run_once = [&](const char* body, int n) {
    panel("p", body);
    panel("ok", "{\"n\":" + std::to_string(n) + "}");
    ASSERT_TRUE(c.game.got("ok " + std::to_string(n) + "\r\n")) << n;
  };
  int n = 0;
  for (int i = 0; i < 4; ++i) run_once("{}", ++n);
  run_once(R"({"pass":true})", ++n);
  for (int i = 0; i < 5; ++i) run_once("{}", ++n);
  EXPECT_EQ(runs(), "10");
  ASSERT_TRUE(c.client.events.wait_for(R"({"kind":"paneloff","plugin":"p"})")) << c.client.events.joined();
  EXPECT_FALSE(net::takes_panel_messages(*c.client.in.booted->lock(), "p"));
  EXPECT_TRUE(net::is_booted(*c.client.in.booted->lock(), "p"));
  // Switched off: later messages run nothing and say nothing, the plugin's other panel still runs
  // and the game is answered.
  for (int i = 0; i < 3; ++i) run_once("{}", ++n);
  c.game.send("hello\r\n");
  ASSERT_TRUE(c.game.got("answer\r\n"));
  EXPECT_EQ(runs(), "10");
  const std::string events = c.client.events.joined();
  EXPECT_EQ(events.find("paneloff"), events.rfind("paneloff")) << events;
}

TEST(SessionScripts, RulesWhoseCodeKeepsFailingAreSwitchedOffWiredAliasesToo) {
  std::mutex mutex;
  std::vector<std::string> disabled;
  Connected c([&](Client& client) {
    *client.in.triggers->lock() =
        trigger::compile({code_rule("bad", "^hit$", "error('x', 0)"), code_rule("emitter", "^zap$", "Emit('o', 1)")});
    *client.in.aliases->lock() = trigger::compile({code_rule("cast", "^cast$", "error('y', 0)")}, trigger::Prefiltered::no);
    *client.wires->lock() = {to_command("", "o", "cast")};
    client.in.disable_rule = [&](const std::string& id) {
      std::lock_guard lock(mutex);
      disabled.push_back(id);
    };
  });
  std::string chunk;
  for (int i = 0; i < 5; ++i) chunk += "hit\r\n";
  for (int i = 0; i < 5; ++i) chunk += "zap\r\n";
  c.game.send(chunk);
  ASSERT_TRUE(c.client.events.wait_for("cast was disabled after 5 errors. Its code is still there to fix."))
      << c.client.events.joined();
  c.client.sender.reset();
  ASSERT_TRUE(c.client.end());
  EXPECT_EQ(disabled, (std::vector<std::string>{"bad", "cast"}));
  EXPECT_FALSE(c.client.in.triggers->lock()->enabled(0));
  EXPECT_FALSE(c.client.in.aliases->lock()->enabled(0));
}

// The fifth failure in a row switches the rule off at once, whatever ran it and with no game output
// to wait for: the page hears of it only once it is off, so typing the alias again cannot run it.
TEST(SessionScripts, ARuleThatFailsFromTheChannelIsOffBeforeThePageHearsOfIt) {
  auto failing_job = [](net::Source source) {
    trigger::ScriptJob job;
    job.source = "error('x', 0)";
    job.rule = trigger::RuleRef{"lt8", "lt8"};
    return net::Outgoing{net::Outgoing::Job{std::move(job)}, source};
  };
  struct Row {
    const char* name;
    net::Outgoing item;
  };
  const std::vector<Row> rows = {
      {"a typed alias's code", failing_job(net::Source::player)},
      {"a timer's or a macro's code", failing_job(net::Source::rules)},
      {"a panel handler's emit wired to the alias", net::Outgoing{net::Outgoing::Panel{"p", "{}"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::mutex mutex;
    std::vector<std::string> disabled;
    Connected c([&](Client& client) {
      client.in.scripts.boots = {boot("p", "Panel.on(function(m) Emit('o', 1) end)")};
      *client.wires->lock() = {to_command("p", "o", "lt8")};
      *client.in.aliases->lock() = trigger::compile({code_rule("lt8", "^lt8$", "error('x', 0)")}, trigger::Prefiltered::no);
      client.in.disable_rule = [&](const std::string& id) {
        std::lock_guard lock(mutex);
        disabled.push_back(id);
      };
    });
    // Waiting panel messages merge to the newest, so each goes once the one before has run.
    const bool panel = std::holds_alternative<net::Outgoing::Panel>(row.item.value);
    for (std::size_t i = 0; i < 5; ++i) {
      queue(c.client, row.item);
      if (panel) {
        ASSERT_TRUE(c.client.events.wait_for_count("Script error", i + 1)) << c.client.events.joined();
      }
    }
    ASSERT_TRUE(c.client.events.wait_for("lt8 was disabled after 5 errors. Its code is still there to fix."))
        << c.client.events.joined();
    EXPECT_FALSE(c.client.in.aliases->lock()->enabled(0));
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(disabled, (std::vector<std::string>{"lt8"}));
    }
    c.client.sender.reset();
    ASSERT_TRUE(c.client.end());
  }
}

TEST(SessionScripts, AWiredCommandsDelayedLinesReachTheGameAfterTheirDelay) {
  Connected c([](Client& client) {
    *client.in.triggers->lock() = trigger::compile({code_rule("start", "^start$", "Emit('o', 1) Send('first')")});
    trigger::Trigger walk;
    walk.id = walk.name = "walk";
    walk.pattern = "^go$";
    walk.delay_min = walk.delay_max = 0.05;
    walk.action = trigger::Action::Send{"north\nsouth"};
    *client.in.aliases->lock() = trigger::compile({walk}, trigger::Prefiltered::no);
    *client.wires->lock() = {to_command("", "o", "go")};
  });
  c.game.send("start\r\n");
  ASSERT_TRUE(c.game.got("south\r\n"));
  EXPECT_EQ(c.game.received(), "first\r\nnorth\r\nsouth\r\n");
}

TEST(SessionScripts, StartUpScriptsThatLoopInTheLibraryLeaveTheSessionAnswering) {
  Connected c([](Client& client) {
    // The program's own limits: each loop is cut at 100 ms of work, however slowly a loaded machine works it.
    client.in.scripts.limits = script::RunLimits{};
    client.in.scripts.boots = {
        boot("rep", "local s = string.rep('', 2^62)"),
        boot("move", "table.move({}, 1, 2^53, 1, {})"),
        boot("insert", "table.insert(setmetatable({}, {__len = function() return 2^62 end}), 1, 'x')"),
        boot("sort", "table.sort(setmetatable({}, {__len = function() return 2^31 - 2 end, __index = tostring,"
                     " __newindex = rawequal}))"),
        boot("upper", "local s = ('x'):rep(4 * 2^20) while true do local t = s:upper() end"),
    };
    *client.in.triggers->lock() = trigger::compile({code_rule("t", "^hello$", "Send('answer')")});
  });
  c.game.send("hello\r\n");
  // Each start-up runs to its full time limit before the first read.
  ASSERT_TRUE(c.game.got("answer\r\n", 30s));
  ASSERT_TRUE(c.client.events.wait_for("hello"));
  const std::string events = c.client.events.joined();
  std::size_t failed = 0;
  for (auto at = events.find("A plugin failed to start: script exceeded its time limit"); at != std::string::npos;
       at = events.find("A plugin failed to start: script exceeded its time limit", at + 1)) {
    ++failed;
  }
  EXPECT_EQ(failed, 4u) << events;
  c.client.sender.reset();
  ASSERT_TRUE(c.client.end());
}
