// The table of connections that have not logged in yet, kept by the
// listening process (see listener.h): who waits, since when, and which
// waiting connection gives way when the table is full.
//
// The table holds up to `capacity` connections, at most `per_address` from
// one address.  A connection beyond the per-address limit is turned away.
//
// A waiting connection is either open or kept.  It is kept while a login is
// under way that only the client can finish: the client has its challenge
// and is within the time its key derivation may take, or its proof is on
// its way, or the answer to its proof is held back (Keep, with the time the
// keeping ends).  Everything else is open: a connection that has sent
// nothing, part of a login request, or a login request whose challenge it
// had time enough to answer.  When the table is full, a new connection is
// let in and an open connection gives way to it: the oldest open connection
// of the address holding the most open ones (of two addresses holding as
// many, the one with the older connection).  So a few addresses that keep
// reconnecting fill their own share of the table, never the places of other
// addresses, and thousands of addresses holding one connection each push out
// their own connections first, oldest first, never a user whose client is
// working on its proof.  When every connection in a full table is kept, the
// new connection is turned away instead.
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
#include <utility>
#include <vector>

namespace zserver {

class TWaitingRoom {
 public:
  using Clock = std::chrono::steady_clock;
  TWaitingRoom(int capacity, int per_address) : capacity_(capacity), per_address_(per_address) {}

  struct TAdmission {
    bool admitted = false;
    bool full = false;               // turned away: every place is kept
    uint64_t id = 0;                 // the new connection's, when admitted
    std::optional<uint64_t> evicted;  // the waiting connection that gave way to it
  };
  // Lets a connection from `address` in (its deadline `deadline`), or turns
  // it away when its address already has `per_address` waiting, or when the
  // table is full and every connection in it is kept at `now`.
  TAdmission Admit(const std::string& address, Clock::time_point deadline, Clock::time_point now = Clock::now());
  // Keeps connection `id` until `until` (it is open again from then on);
  // a later call replaces the time.
  void Keep(uint64_t id, Clock::time_point until);
  // Connection `id` is open again.
  void Open(uint64_t id);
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
  // True while `id` is kept (as of the last Admit or Keep).
  bool Kept(uint64_t id) const;

 private:
  struct TEntry {
    std::string address;
    Clock::time_point deadline;
    std::optional<Clock::time_point> kept_until;
  };
  // The ranking of addresses by their open connections: most first, then
  // the oldest open connection.
  using TRank = std::tuple<int, uint64_t, std::string>;  // -count, oldest id, address
  void Unrank(const std::string& address);
  void Rank(const std::string& address);
  void AddOpen(uint64_t id, const std::string& address);
  void RemoveOpen(uint64_t id, const std::string& address);
  // Connections whose keeping has ended at `now` are open again.
  void Reopen(Clock::time_point now);

  int capacity_;
  int per_address_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, TEntry> entries_;  // by id: the order of arrival
  std::map<std::string, int> counts_;   // waiting connections per address
  std::map<std::string, std::set<uint64_t>> open_;  // open connections per address
  std::set<TRank> ranks_;
  std::set<std::pair<Clock::time_point, uint64_t>> kept_;  // by the end of their keeping
};

}  // namespace zserver

#endif  // TABULIX_SERVER_WAITING_ROOM_H_
