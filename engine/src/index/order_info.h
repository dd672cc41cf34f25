// The description of one order as callers see it (tq_IndexKey, tq_IndexType,
// ...), and the options an order is created with.
#pragma once

#include <filesystem>
#include <string>

namespace trv::index {

enum class IndexOption { kNone = 0, kUnique = 1, kRollYourOwn = 2 };

struct OrderInfo {
  std::filesystem::path file;   // the index file
  std::string tag;              // tag name (single-order files: the file's base name, upper case)
  std::string key;              // key expression
  std::string condition;        // FOR condition, empty when none
  bool unique = false;
  bool descending = false;
  bool roll_your_own = false;
  int type = 0;                 // tq_IndexType: 2 and 4 are unique types
  char key_type = 'C';          // C, N, D, L
  int key_length = 0;
};

// Where a record stands in the active order (OrderSet::Placement): an entry
// within the scope (or no active order); an entry outside the scope right
// after one within it; another entry outside the scope; no entry (its FOR
// condition left it out).
enum OrderPlacement : int { kShown = 0, kOutsideScopeAfterIt = 1, kOutsideScope = 2, kNoEntry = 3 };

}  // namespace trv::index
