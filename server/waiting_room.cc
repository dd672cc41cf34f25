/*
 * Tracks waiting connections in several structures that must stay in step. `entries_` holds every
 * connection by id, and ids rise with arrival. `counts_` counts all of an address's connections,
 * `open_` holds each address's open ids, and `kept_` orders kept connections by the end of their
 * keeping. `ranks_` orders addresses by (-open count, oldest open id), so its first element names
 * the connection that gives way. Unrank must run before an address's open set changes and Rank
 * after it, because the stored tuple has to match exactly to be erased.
 */
#include "waiting_room.h"

namespace zserver {

void TWaitingRoom::Unrank(const std::string& address) {
  auto it = open_.find(address);
  if (it == open_.end() || it->second.empty()) return;
  // The tuple is rebuilt from the current size and smallest id, so it matches the one Rank
  // inserted only if the set has not changed since.
  ranks_.erase(TRank{-static_cast<int>(it->second.size()), *it->second.begin(), address});
}

void TWaitingRoom::Rank(const std::string& address) {
  auto it = open_.find(address);
  if (it == open_.end()) return;
  // An address with no open connections leaves `open_` and is not ranked.
  if (it->second.empty()) {
    open_.erase(it);
    return;
  }
  ranks_.insert(TRank{-static_cast<int>(it->second.size()), *it->second.begin(), address});
}

void TWaitingRoom::AddOpen(uint64_t id, const std::string& address) {
  Unrank(address);
  open_[address].insert(id);
  Rank(address);
}

void TWaitingRoom::RemoveOpen(uint64_t id, const std::string& address) {
  auto it = open_.find(address);
  if (it == open_.end() || it->second.count(id) == 0) return;
  Unrank(address);
  it->second.erase(id);
  Rank(address);
}

void TWaitingRoom::Reopen(Clock::time_point now) {
  // `kept_` is ordered by end time, so the loop stops at the first keeping that has not ended.
  while (!kept_.empty() && kept_.begin()->first <= now) {
    uint64_t id = kept_.begin()->second;
    kept_.erase(kept_.begin());
    auto it = entries_.find(id);
    if (it == entries_.end()) continue;
    it->second.kept_until.reset();
    AddOpen(id, it->second.address);
  }
}

TWaitingRoom::TAdmission TWaitingRoom::Admit(const std::string& address, Clock::time_point deadline,
                                             Clock::time_point now) {
  TAdmission admission;
  // The share counts open and kept connections alike; a refusal here leaves `full` false and runs
  // no Reopen.
  if (Waiting(address) >= per_address_) return admission;
  Reopen(now);
  if (Size() >= capacity_) {
    // No ranked address means no open connection, so none can give way.
    if (ranks_.empty()) {
      // Every place is kept for a login under way.
      admission.full = true;
      return admission;
    }
    // The oldest open connection of the address holding the most gives way.
    uint64_t oldest = std::get<1>(*ranks_.begin());
    admission.evicted = oldest;
    Remove(oldest);
  }
  // Ids only rise, so the order of `entries_` is the order of arrival.
  uint64_t id = next_id_++;
  entries_[id] = TEntry{address, deadline, std::nullopt};
  ++counts_[address];
  AddOpen(id, address);
  admission.admitted = true;
  admission.id = id;
  return admission;
}

void TWaitingRoom::Keep(uint64_t id, Clock::time_point until) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  TEntry& entry = it->second;
  // Keeping again only moves the end time; a first keeping takes the connection out of the open
  // ranking.
  if (entry.kept_until) {
    kept_.erase({*entry.kept_until, id});
  } else {
    RemoveOpen(id, entry.address);
  }
  entry.kept_until = until;
  kept_.insert({until, id});
}

void TWaitingRoom::Open(uint64_t id) {
  auto it = entries_.find(id);
  // Open does nothing for unknown or already open ids.
  if (it == entries_.end() || !it->second.kept_until) return;
  kept_.erase({*it->second.kept_until, id});
  it->second.kept_until.reset();
  AddOpen(id, it->second.address);
}

void TWaitingRoom::Remove(uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  // Copied because the entry is erased before `counts_` is updated.
  std::string address = it->second.address;
  if (it->second.kept_until) {
    kept_.erase({*it->second.kept_until, id});
  } else {
    RemoveOpen(id, address);
  }
  entries_.erase(it);
  auto count = counts_.find(address);
  if (count != counts_.end() && --count->second <= 0) counts_.erase(count);
}

std::vector<uint64_t> TWaitingRoom::Expired(Clock::time_point now) const {
  std::vector<uint64_t> ids;
  for (const auto& [id, entry] : entries_) {
    // Deadlines rise with id, so the first one still in the future ends the scan.
    if (entry.deadline > now) break;
    ids.push_back(id);
  }
  return ids;
}

std::optional<TWaitingRoom::Clock::time_point> TWaitingRoom::NextDeadline() const {
  if (entries_.empty()) return std::nullopt;
  return entries_.begin()->second.deadline;
}

int TWaitingRoom::Waiting(const std::string& address) const {
  auto it = counts_.find(address);
  return it == counts_.end() ? 0 : it->second;
}

const std::string& TWaitingRoom::AddressOf(uint64_t id) const {
  // Unknown ids get a reference to this static empty string, which stays valid.
  static const std::string kNone;
  auto it = entries_.find(id);
  return it == entries_.end() ? kNone : it->second.address;
}

bool TWaitingRoom::Kept(uint64_t id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && it->second.kept_until.has_value();
}

}  // namespace zserver
