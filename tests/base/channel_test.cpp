#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"

namespace {

// Everything received until the queue is empty; `closed` tells whether it had closed.
std::vector<int> drain(base::Receiver<int>& receiver, bool& closed) {
  std::vector<int> got;
  while (auto item = receiver.try_receive(closed)) got.push_back(*item);
  return got;
}

}  // namespace

TEST(Channel, ClosesWhenTheLastCountedSenderGoesAndDeliversWhatWasQueuedFirst) {
  auto ends = base::make_channel<int>();
  bool closed = false;
  {
    auto copy = ends.sender;
    auto gone = std::move(ends.sender);
    EXPECT_TRUE(copy.send(1));
    EXPECT_TRUE(gone.send(2));
  }
  EXPECT_EQ(drain(ends.receiver, closed), (std::vector<int>{1, 2}));
  EXPECT_TRUE(closed);
}

TEST(Channel, AReplacingSendTakesThePlaceOfTheItemItMatchesOrQueuesLast) {
  auto ends = base::make_channel<int>();
  bool closed = false;
  // Items of one tens digit state the same thing: only the newest of them need wait.
  auto same_ten = [](int sent) { return [sent](int queued) { return queued / 10 == sent / 10; }; };
  ends.sender.send(11);
  ends.sender.send(20);
  for (int n : {12, 13, 31, 14, 32}) EXPECT_TRUE(ends.sender.send_replacing(n, same_ten(n)));
  EXPECT_EQ(drain(ends.receiver, closed), (std::vector<int>{14, 20, 32}));
  EXPECT_TRUE(ends.sender.send_replacing(15, same_ten(15)));
  EXPECT_EQ(drain(ends.receiver, closed), (std::vector<int>{15}));
  {
    auto gone = std::move(ends.receiver);
  }
  EXPECT_FALSE(ends.sender.send_replacing(16, same_ten(16)));
}

TEST(Channel, WeakHandlesNeitherKeepItOpenNorReopenIt) {
  auto ends = base::make_channel<int>();
  auto weak = ends.receiver.weak();
  bool closed = false;
  EXPECT_TRUE(weak.send(7));
  {
    auto upgraded = weak.upgrade();
    ASSERT_TRUE(upgraded);
    // An upgraded handle counts while it lives.
    ends.sender = std::move(*upgraded);
  }
  EXPECT_EQ(drain(ends.receiver, closed), (std::vector<int>{7}));
  EXPECT_FALSE(closed);
  { auto last = std::move(ends.sender); }
  EXPECT_FALSE(weak.upgrade());
  EXPECT_FALSE(weak.send(8));
  EXPECT_TRUE(drain(ends.receiver, closed).empty());
  EXPECT_TRUE(closed);
}

TEST(Channel, SendersSeeTheReceiverGone) {
  auto ends = base::make_channel<int>();
  auto sender = ends.sender;
  EXPECT_TRUE(sender.open());
  { auto receiver = std::move(ends.receiver); }
  EXPECT_FALSE(sender.open());
  EXPECT_FALSE(sender.send(1));
  EXPECT_FALSE(sender.weak().upgrade());
}

TEST(Channel, WakesOnEveryQueueAndOnCloseFromAnyThread) {
  auto ends = base::make_channel<int>();
  std::atomic<int> wakes{0};
  ends.receiver.set_wake([&] { ++wakes; });
  EXPECT_EQ(wakes.load(), 0);
  constexpr int per_thread = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([sender = ends.sender] {
      for (int i = 0; i < per_thread; ++i) sender.send(i);
    });
  for (auto& t : threads) t.join();
  { auto last = std::move(ends.sender); }
  bool closed = false;
  EXPECT_EQ(drain(ends.receiver, closed).size(), 4u * per_thread);
  EXPECT_TRUE(closed);
  // One wake per item, and one when the last sender left (thread copies leaving wake nobody).
  EXPECT_EQ(wakes.load(), 4 * per_thread + 1);
  // A wake set on a channel that is already ready fires at once.
  std::atomic<int> late{0};
  ends.receiver.set_wake([&] { ++late; });
  EXPECT_EQ(late.load(), 1);
}
