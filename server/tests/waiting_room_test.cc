// The table of connections waiting to log in: the per-address limit, who
// gives way when it is full, and the deadlines.
#include <deque>
#include <map>

#include <gtest/gtest.h>

#include "waiting_room.h"

namespace zserver {
namespace {

using Clock = TWaitingRoom::Clock;
using namespace std::chrono_literals;

TEST(WaitingRoom, WhenFullTheOldestOfTheBusiestAddressGivesWay) {
  const Clock::time_point t0 = Clock::now();
  TWaitingRoom room(5, 3);
  struct Step {
    const char* address;
    bool admitted;
    int evicted;  // the step whose connection gives way, -1 none
  } steps[] = {
      {"10.0.0.1", true, -1},  // 0
      {"10.0.0.2", true, -1},  // 1
      {"10.0.0.1", true, -1},  // 2
      {"10.0.0.1", true, -1},  // 3
      {"10.0.0.1", false, -1},  // beyond its address's share
      {"10.0.0.2", true, -1},  // 5: the table is full now
      {"10.0.0.3", true, 0},   // 10.0.0.1 holds the most: its oldest goes
      {"10.0.0.4", true, 1},   // 10.0.0.1 and .2 hold two each: .2's is older
      {"10.0.0.1", true, 2},   // an address holding the most may lose its own oldest
      {"10.0.0.5", true, 3},
  };
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    TWaitingRoom::TAdmission a = room.Admit(s.address, t0 + std::chrono::seconds(i));
    ids.push_back(a.id);
    EXPECT_EQ(a.admitted, s.admitted) << i;
    if (s.evicted < 0) {
      EXPECT_FALSE(a.evicted) << i;
    } else {
      ASSERT_TRUE(a.evicted) << i;
      EXPECT_EQ(*a.evicted, ids[static_cast<size_t>(s.evicted)]) << i;
    }
    EXPECT_LE(room.Size(), 5);
  }
  EXPECT_EQ(room.Waiting("10.0.0.1"), 1);
  EXPECT_EQ(room.Waiting("10.0.0.2"), 1);
  EXPECT_EQ(room.Waiting("10.0.0.3"), 1);
  EXPECT_EQ(room.AddressOf(ids[0]), "");
}

TEST(WaitingRoom, TwoAddressesFloodingAFullTableNeverPushOutAThird) {
  const Clock::time_point t0 = Clock::now();
  TWaitingRoom room(16, 8);
  // A user waits; two addresses reconnect thousands of times.
  uint64_t user = room.Admit("10.0.0.9", t0).id;
  std::map<std::string, std::deque<uint64_t>> held;
  int turned_away = 0, evicted = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string flooder = i % 2 == 0 ? "10.0.0.1" : "10.0.0.2";
    TWaitingRoom::TAdmission a = room.Admit(flooder, t0);
    if (!a.admitted) {
      // At its share: one of its connections ends (its deadline), it comes back.
      ++turned_away;
      std::deque<uint64_t>& mine = held[flooder];
      while (!mine.empty() && room.AddressOf(mine.front()).empty()) mine.pop_front();
      if (!mine.empty()) {
        room.Remove(mine.front());
        mine.pop_front();
      }
      continue;
    }
    held[flooder].push_back(a.id);
    evicted += a.evicted.has_value();
    ASSERT_TRUE(!a.evicted || *a.evicted != user) << i;
  }
  // The flooders push out their own connections (the table is full).
  EXPECT_GT(evicted, 4000);
  EXPECT_EQ(room.Size(), 16);
  EXPECT_EQ(room.AddressOf(user), "10.0.0.9");
  // A third address still gets in while the table is full.
  EXPECT_TRUE(room.Admit("10.0.0.3", t0).admitted);
  EXPECT_EQ(room.AddressOf(user), "10.0.0.9");
}

TEST(WaitingRoom, KeptConnectionsOutlastAFloodOfOneConnectionAddresses) {
  const Clock::time_point t0 = Clock::now();
  TWaitingRoom room(8, 8);
  // Thousands of addresses with one connection each; a user's connection
  // has its challenge and is kept for two seconds.
  uint64_t user = room.Admit("10.9.9.9", t0 + 10s, t0).id;
  room.Keep(user, t0 + 2s);
  EXPECT_TRUE(room.Kept(user));
  std::vector<uint64_t> flood;
  for (int i = 0; i < 2000; ++i) {
    std::string address = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    TWaitingRoom::TAdmission a = room.Admit(address, t0 + 10s, t0 + 1ms * i / 2);
    ASSERT_TRUE(a.admitted) << i;
    flood.push_back(a.id);
    if (i >= 7) {
      // The table is full: the oldest open connection gives way, never the
      // kept one.
      ASSERT_TRUE(a.evicted) << i;
      EXPECT_EQ(*a.evicted, flood[static_cast<size_t>(i - 7)]) << i;
    }
  }
  EXPECT_EQ(room.AddressOf(user), "10.9.9.9");
  // Its keeping has ended: it is open again, and the oldest.
  TWaitingRoom::TAdmission late = room.Admit("10.2.0.1", t0 + 12s, t0 + 2s);
  ASSERT_TRUE(late.evicted);
  EXPECT_EQ(*late.evicted, user);
}

TEST(WaitingRoom, AFullTableOfKeptConnectionsTurnsNewcomersAway) {
  const Clock::time_point t0 = Clock::now();
  TWaitingRoom room(3, 3);
  std::vector<uint64_t> ids;
  for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
    ids.push_back(room.Admit(address, t0 + 10s, t0).id);
    room.Keep(ids.back(), t0 + 5s);
  }
  TWaitingRoom::TAdmission a = room.Admit("10.0.0.4", t0 + 10s, t0 + 1s);
  EXPECT_FALSE(a.admitted);
  EXPECT_TRUE(a.full);
  // A later keeping replaces the earlier; an opened one gives way again.
  room.Keep(ids[0], t0 + 1s);
  room.Open(ids[1]);
  EXPECT_FALSE(room.Kept(ids[1]));
  a = room.Admit("10.0.0.4", t0 + 10s, t0 + 500ms);
  ASSERT_TRUE(a.admitted);
  EXPECT_EQ(a.evicted, ids[1]);
  a = room.Admit("10.0.0.5", t0 + 10s, t0 + 1s);
  ASSERT_TRUE(a.admitted);
  EXPECT_EQ(a.evicted, ids[0]);
  // The per-address share is told apart from a full table.
  TWaitingRoom one(3, 1);
  one.Admit("10.0.0.1", t0 + 10s, t0);
  a = one.Admit("10.0.0.1", t0 + 10s, t0);
  EXPECT_FALSE(a.admitted);
  EXPECT_FALSE(a.full);
  // Removing a kept connection frees its place.
  room.Remove(ids[2]);
  EXPECT_EQ(room.Size(), 2);
  EXPECT_FALSE(room.Kept(ids[2]));
}

TEST(WaitingRoom, DeadlinesComeInTheOrderOfArrival) {
  const Clock::time_point t0 = Clock::now();
  TWaitingRoom room(10, 10);
  EXPECT_FALSE(room.NextDeadline());
  uint64_t a = room.Admit("10.0.0.1", t0 + 1s).id;
  uint64_t b = room.Admit("10.0.0.2", t0 + 2s).id;
  uint64_t c = room.Admit("10.0.0.1", t0 + 3s).id;
  EXPECT_EQ(room.NextDeadline(), t0 + 1s);
  EXPECT_EQ(room.Expired(t0), std::vector<uint64_t>{});
  EXPECT_EQ(room.Expired(t0 + 2s), (std::vector<uint64_t>{a, b}));
  room.Remove(a);
  room.Remove(b);
  EXPECT_EQ(room.NextDeadline(), t0 + 3s);
  EXPECT_EQ(room.Expired(t0 + 5s), std::vector<uint64_t>{c});
  room.Remove(c);
  room.Remove(c);  // twice is harmless
  EXPECT_EQ(room.Size(), 0);
  EXPECT_FALSE(room.NextDeadline());
}

}  // namespace
}  // namespace zserver
