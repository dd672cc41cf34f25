#include "waiting_room.h"

namespace zserver {

void TWaitingRoom::Unrank(const std::string& address) {
  auto it = by_address_.find(address);
  if (it == by_address_.end() || it->second.empty()) return;
  ranks_.erase(TRank{-static_cast<int>(it->second.size()), *it->second.begin(), address});
}

void TWaitingRoom::Rank(const std::string& address) {
  auto it = by_address_.find(address);
  if (it == by_address_.end()) return;
  if (it->second.empty()) {
    by_address_.erase(it);
    return;
  }
  ranks_.insert(TRank{-static_cast<int>(it->second.size()), *it->second.begin(), address});
}

TWaitingRoom::TAdmission TWaitingRoom::Admit(const std::string& address, Clock::time_point deadline) {
  TAdmission admission;
  if (Waiting(address) >= per_address_) return admission;
  if (Size() >= capacity_ && !ranks_.empty()) {
    // The oldest connection of the address holding the most gives way.
    uint64_t oldest = std::get<1>(*ranks_.begin());
    admission.evicted = oldest;
    Remove(oldest);
  }
  uint64_t id = next_id_++;
  Unrank(address);
  by_address_[address].insert(id);
  Rank(address);
  entries_[id] = TEntry{address, deadline};
  admission.admitted = true;
  admission.id = id;
  return admission;
}

void TWaitingRoom::Remove(uint64_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  std::string address = it->second.address;
  entries_.erase(it);
  Unrank(address);
  by_address_[address].erase(id);
  Rank(address);
}

std::vector<uint64_t> TWaitingRoom::Expired(Clock::time_point now) const {
  std::vector<uint64_t> ids;
  for (const auto& [id, entry] : entries_) {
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
  auto it = by_address_.find(address);
  return it == by_address_.end() ? 0 : static_cast<int>(it->second.size());
}

const std::string& TWaitingRoom::AddressOf(uint64_t id) const {
  static const std::string kNone;
  auto it = entries_.find(id);
  return it == entries_.end() ? kNone : it->second.address;
}

}  // namespace zserver
