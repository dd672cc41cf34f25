// The table of connections that have not logged in yet, kept by the
// listening process (see listener.h): who waits, since when, and which
// waiting connection gives way when the table is full.
//
// The table holds up to `capacity` connections, at most `per_address` from
// one address.  A connection beyond the per-address limit is turned away.
// When the table is full, a new connection is let in and the oldest waiting
// connection of the address holding the most gives way to it (of two
// addresses holding as many, the one with the older connection): connections
// from a few addresses that keep reconnecting can fill their own share of
// the table, never the places of other addresses.
//
// Deadlines: every connection has the same time to log in, so the table's
// order of arrival is also the order of the deadlines.
#ifndef TABULIX_SERVER_WAITING_ROOM_H_
#define TABULIX_SERVER_WAITING_ROOM_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace zserver {

class TWaitingRoom {
 public:
  using Clock = std::chrono::steady_clock;
  TWaitingRoom(int capacity, int per_address) : capacity_(capacity), per_address_(per_address) {}

  struct TAdmission {
    bool admitted = false;
    uint64_t id = 0;                 // the new connection's, when admitted
    std::optional<uint64_t> evicted;  // the waiting connection that gave way to it
  };
  // Lets a connection from `address` in (its deadline `deadline`), or turns
  // it away when its address already has `per_address` waiting.
  TAdmission Admit(const std::string& address, Clock::time_point deadline);
  // The connection has left the table (logged in, closed, evicted).
  void Remove(uint64_t id);
  // The connections whose deadline has passed, oldest first (still in the
  // table).
  std::vector<uint64_t> Expired(Clock::time_point now) const;
  // The earliest deadline, if any connection waits.
  std::optional<Clock::time_point> NextDeadline() const;

  int Size() const { return static_cast<int>(entries_.size()); }
  int Waiting(const std::string& address) const;
  int Capacity() const { return capacity_; }
  const std::string& AddressOf(uint64_t id) const;

 private:
  struct TEntry {
    std::string address;
    Clock::time_point deadline;
  };
  // The ranking of addresses: most waiting first, then oldest connection.
  using TRank = std::tuple<int, uint64_t, std::string>;  // -count, oldest id, address
  void Unrank(const std::string& address);
  void Rank(const std::string& address);

  int capacity_;
  int per_address_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, TEntry> entries_;  // by id: the order of arrival
  std::map<std::string, std::set<uint64_t>> by_address_;
  std::set<TRank> ranks_;
};

}  // namespace zserver

#endif  // TABULIX_SERVER_WAITING_ROOM_H_
