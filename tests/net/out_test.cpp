// The connection's event sink while the page keeps up and while it falls behind: what waits, how it
// is merged, what is kept and when it goes.
#include "net/out.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "seam/wire.hpp"

using model::Line;

namespace {

// Records what the page is sent and says how much of it the page has not taken, as the shell's channel does.
struct Recorder {
  std::vector<std::string>* events;
  std::shared_ptr<std::atomic<std::size_t>> count;
  void send(std::string json) const { events->push_back(std::move(json)); }
  std::size_t unread() const { return count->load(); }
};

struct Page {
  std::vector<std::string> events;
  // What the page has not taken yet.
  std::shared_ptr<std::atomic<std::size_t>> unread = std::make_shared<std::atomic<std::size_t>>(0);
  net::EventChannel channel() { return net::EventChannel(Recorder{&events, unread}); }
};

std::vector<Line> plain(std::vector<std::string> texts) {
  std::vector<Line> lines;
  for (auto& t : texts) lines.push_back(Line::plain(std::move(t)));
  return lines;
}

net::wire::Batch batch(std::vector<std::string> texts, std::optional<std::string> pending) {
  return {plain(std::move(texts)), pending ? std::optional(Line::plain(*pending)) : std::nullopt};
}

std::string wire_text(net::wire::Batch b) { return net::to_json(net::Wire{std::move(b)}); }

}  // namespace

TEST(Out, BatchesGoAtOnceWhileThePageKeepsUpAndWaitMergedWhileItIsBehind) {
  Page page;
  net::Out out(page.channel());
  out.wire(batch({"one"}, "> "));
  page.unread->store(1);  // one on its way still leaves room for the next
  out.wire(batch({"two"}, std::nullopt));
  EXPECT_EQ(page.events, (std::vector{wire_text(batch({"one"}, "> ")), wire_text(batch({"two"}, std::nullopt))}));
  EXPECT_FALSE(out.due());

  page.unread->store(2);
  out.wire(batch({"three", "four"}, "HP 9> "));
  out.wire(batch({}, "HP 8> "));
  out.wire(batch({"five"}, "HP 7> "));
  EXPECT_EQ(page.events.size(), 2u);
  ASSERT_TRUE(out.due());

  // Still behind when the loop looks: it looks again later.
  const auto first = *out.due();
  out.release(first);
  EXPECT_EQ(page.events.size(), 2u);
  ASSERT_TRUE(out.due());
  EXPECT_GT(*out.due(), first);

  page.unread->store(0);
  out.release(*out.due());
  ASSERT_EQ(page.events.size(), 3u);
  EXPECT_EQ(page.events[2], wire_text(batch({"three", "four", "five"}, "HP 7> ")));
  EXPECT_FALSE(out.due());
}

TEST(Out, AnyOtherEventFollowsTheLinesBeforeItAndWhatWaitsIsBoundedAndSentAtTheEnd) {
  Page page;
  net::OutLimits limits;
  limits.held_lines = 5;
  limits.piece_lines = 2;
  {
    net::Out out(page.channel(), nullptr, limits);
    page.unread->store(2);
    out.wire(batch({"a", "b"}, "> "));
    out.wire(net::wire::Echo{true});
    EXPECT_EQ(page.events, (std::vector{wire_text(batch({"a", "b"}, "> ")), std::string(R"({"kind":"echo","off":true})")}));

    // Lines the page could never keep are dropped oldest first while they wait.
    for (int i = 0; i < 12; ++i) out.wire(batch({"line " + std::to_string(i)}, std::nullopt));
    EXPECT_EQ(page.events.size(), 2u);
    // What waited goes at the end, in pieces, each with the newest unfinished line.
    out.wire(batch({}, "> "));
  }
  ASSERT_EQ(page.events.size(), 5u);
  EXPECT_EQ(page.events[2], wire_text(batch({"line 7", "line 8"}, "> ")));
  EXPECT_EQ(page.events[3], wire_text(batch({"line 9", "line 10"}, "> ")));
  EXPECT_EQ(page.events[4], wire_text(batch({"line 11"}, "> ")));
}

TEST(Out, AChangeOfTheUnfinishedLineAloneWaitsForItsFrameAndTheNewestAlwaysArrivesInOrder) {
  Page page;
  net::OutLimits limits;
  // Longer than any test runs: only the loop's call to release, or another event, lets a change go.
  limits.pending_every = std::chrono::hours(1);
  {
    net::Out out(page.channel(), nullptr, limits);
    // After a quiet spell a prompt goes at once.
    out.wire(batch({}, "x"));
    EXPECT_EQ(page.events, (std::vector{wire_text(batch({}, "x"))}));
    EXPECT_FALSE(out.due());

    // Within the frame, changes wait and only the newest goes when the loop calls.
    out.wire(batch({}, "xx"));
    out.wire(batch({}, "xxx"));
    EXPECT_EQ(page.events.size(), 1u);
    ASSERT_TRUE(out.due());
    out.release(*out.due());
    EXPECT_EQ(page.events.back(), wire_text(batch({}, "xxx")));
    EXPECT_FALSE(out.due());

    // The line the page already has is not sent again, nor does it leave anything waiting.
    out.wire(batch({}, "xxxx"));
    out.wire(batch({}, "xxx"));
    EXPECT_FALSE(out.due());
    EXPECT_EQ(page.events.size(), 2u);

    // A batch of lines carries the newest pending line itself; any other event follows the waiting change.
    out.wire(batch({}, "y"));
    out.wire(batch({"done"}, "> "));
    out.wire(batch({}, "> hp"));
    out.wire(net::wire::Echo{true});
    // What waits when the sink ends still goes.
    out.wire(batch({}, "> hp 9"));
  }
  EXPECT_EQ(page.events, (std::vector{wire_text(batch({}, "x")), wire_text(batch({}, "xxx")), wire_text(batch({"done"}, "> ")),
                                      wire_text(batch({}, "> hp")), std::string(R"({"kind":"echo","off":true})"),
                                      wire_text(batch({}, "> hp 9"))}));
}

TEST(Out, TheLinesKeptWhileThePageIsBehindFollowThePlayersScrollBack) {
  struct Case {
    std::uint32_t scrollback;
    std::size_t held;
  };
  for (const Case c : {Case{0, 50'000}, Case{500, 50'000}, Case{10'000, 50'000}, Case{20'000, 100'000}, Case{200'000, 1'000'000}})
    EXPECT_EQ(net::held_lines_for(c.scrollback), c.held) << c.scrollback;
}

TEST(Out, PanelMessagesWaitOnlyTheNewestOfEachPluginWhileThePageIsBehind) {
  Page page;
  auto panel = [](const char* plugin, std::string body) { return net::to_json(net::wire::Panel{plugin, std::move(body)}); };
  {
    net::Out out(page.channel());
    out.wire(net::wire::Panel{"a", "1"});
    EXPECT_EQ(page.events, (std::vector{panel("a", "1")}));
    EXPECT_FALSE(out.due());

    // A plugin sending 64 KB messages as fast as it can to a page that takes nothing keeps one of them.
    page.unread->store(2);
    const std::string big = "\"" + std::string(65'000, 'x') + "\"";
    for (int i = 0; i < 1000; ++i) {
      out.wire(net::wire::Panel{"a", big});
      out.wire(net::wire::Panel{"b", std::to_string(i)});
    }
    out.wire(net::wire::Panel{"a", "2"});
    EXPECT_EQ(page.events.size(), 1u);
    EXPECT_EQ(out.waiting_panel_messages(), 2u);
    ASSERT_TRUE(out.due());
    out.release(*out.due());
    EXPECT_EQ(page.events.size(), 1u);

    // Once the page has caught up, the newest of each goes, in the order they first waited.
    page.unread->store(0);
    out.release(*out.due());
    EXPECT_EQ(page.events, (std::vector{panel("a", "1"), panel("a", "2"), panel("b", "999")}));
    EXPECT_FALSE(out.due());

    // Any other event follows the panel messages waiting before it; so does the end.
    page.unread->store(2);
    out.wire(net::wire::Panel{"a", "3"});
    out.wire(net::wire::Echo{true});
    out.wire(net::wire::Panel{"b", "4"});
  }
  EXPECT_EQ(page.events, (std::vector{panel("a", "1"), panel("a", "2"), panel("b", "999"), panel("a", "3"),
                                      std::string(R"({"kind":"echo","off":true})"), panel("b", "4")}));
}

namespace {

// A flood's lines pass through this process's heap once; the heap goes back once the page has them all.
net::OutLimits give_back_limits(int& given) {
  net::OutLimits limits;
  limits.give_back_lines = 4;
  // Longer than any test runs: only a call to release at that time gives the heap back.
  limits.give_back_after = std::chrono::hours(1);
  limits.give_back = [&given] { ++given; };
  return limits;
}

}  // namespace

TEST(Out, OnceEnoughLinesHaveGoneAndThePageHasTakenThemTheHeapIsGivenBackOnce) {
  Page page;
  int given = 0;
  net::Out out(page.channel(), nullptr, give_back_limits(given));
  out.wire(batch({"a", "b", "c"}, std::nullopt));
  EXPECT_FALSE(out.due());
  out.wire(batch({"d"}, std::nullopt));
  ASSERT_TRUE(out.due());
  const auto at = *out.due();
  // A trickle the page keeps up with does not put it off.
  out.wire(batch({"e"}, std::nullopt));
  EXPECT_EQ(out.due(), at);

  // The page has not taken the last delivery yet: its lines are still in this process.
  page.unread->store(1);
  out.release(at);
  EXPECT_EQ(given, 0);
  ASSERT_TRUE(out.due());
  EXPECT_GT(*out.due(), at);
  page.unread->store(0);
  out.release(*out.due());
  EXPECT_EQ(given, 1);
  EXPECT_FALSE(out.due());

  // The count starts again.
  out.wire(batch({"f", "g", "h"}, std::nullopt));
  EXPECT_FALSE(out.due());
  EXPECT_EQ(page.events.size(), 4u);
}

TEST(Out, ABatchThatWaitsForThePagePutsTheGiveBackOffAndNothingGoesBackWhileLinesWait) {
  Page page;
  int given = 0;
  net::Out out(page.channel(), nullptr, give_back_limits(given));
  out.wire(batch({"a", "b", "c", "d"}, std::nullopt));
  const auto at = *out.due();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the clock moves on, however coarse
  // The page falls behind: the flood goes on, and so the give-back is later.
  page.unread->store(2);
  out.wire(batch({"e"}, std::nullopt));
  page.unread->store(0);
  out.release(net::Clock::now());
  EXPECT_EQ(page.events.size(), 2u);
  ASSERT_TRUE(out.due());
  EXPECT_GT(*out.due(), at);
  out.release(at);
  EXPECT_EQ(given, 0);
  out.release(*out.due());
  EXPECT_EQ(given, 1);

  // However late it is, nothing goes back while lines wait for the page.
  page.unread->store(2);
  out.wire(batch({"f", "g", "h", "i"}, std::nullopt));
  out.release(net::Clock::now() + std::chrono::hours(3));
  EXPECT_EQ(given, 1);
  EXPECT_EQ(page.events.size(), 2u);
  page.unread->store(0);
  out.release(net::Clock::now());
  EXPECT_EQ(page.events.size(), 3u);
  out.release(*out.due());
  EXPECT_EQ(given, 2);
  EXPECT_FALSE(out.due());
}
