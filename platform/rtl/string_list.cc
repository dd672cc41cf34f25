/*
 * Keeps an ordered vector of items, each pairing a text with an integer object. Every mutation is
 * wrapped in Changing and Changed, which fire OnChanging and OnChange only while no BeginUpdate is
 * open, so a batch reports once. In sorted mode, Find's binary search on CompareStrings decides
 * where Add inserts and is used by IndexOf, and the position-based edits are refused. Name=value
 * helpers, line text, delimited text and files are all built on these primitives. Loading goes
 * through SetText, and saving writes a temporary file that is then renamed.
 */
#include "rtl/string_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "rtl/exceptions.h"
#include "rtl/strings.h"

namespace rtl {

// Each line starts with object 0. The sorted and duplicate settings are not applied here, so the
// lines keep the given order.
TStringList::TStringList(std::initializer_list<std::string> lines) {
  for (const auto& line : lines) items_.push_back({line, 0});
}

// Copies the items and the sorting, case and delimiter settings, but not the event handlers or the
// update state.
TStringList::TStringList(const TStringList& other) : items_(other.items_) { CopySettings(other); }

// Goes through Assign, so this list's change events fire, and assigning to itself does nothing.
TStringList& TStringList::operator=(const TStringList& other) {
  Assign(other);
  return *this;
}

TStringList::TStringList(TStringList&& other) noexcept : items_(std::move(other.items_)) { CopySettings(other); }

// The guard keeps a self-move from emptying the list. Events fire as for Assign.
TStringList& TStringList::operator=(TStringList&& other) {
  if (&other == this) return *this;
  Changing();
  items_ = std::move(other.items_);
  CopySettings(other);
  Changed();
  return *this;
}

void TStringList::CopySettings(const TStringList& other) {
  sorted_ = other.sorted_;
  duplicates_ = other.duplicates_;
  case_sensitive_ = other.case_sensitive_;
  delimiter_ = other.delimiter_;
  quote_char_ = other.quote_char_;
  strict_delimiter_ = other.strict_delimiter_;
}

// Valid indexes are 0..Count()-1. With 3 items, index 3 throws "List index out of bounds (3)".
void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

// Sorted lists refuse edits that choose a position or rewrite a text, because Find relies on the
// order.
void TStringList::CheckNotSorted() const {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
}

// Inside an update nothing fires, because BeginUpdate already sent OnChanging for the whole batch.
void TStringList::Changing() {
  if (update_count_ == 0 && OnChanging) OnChanging(*this);
}

void TStringList::Changed() {
  if (update_count_ == 0) {
    if (OnChange) OnChange(*this);
  } else {
    changed_while_updating_ = true;
  }
}

// Updates nest. Only the outermost call resets the flag and fires OnChanging, and each call needs
// a matching EndUpdate.
void TStringList::BeginUpdate() {
  if (update_count_ == 0) {
    changed_while_updating_ = false;
    if (OnChanging) OnChanging(*this);
  }
  ++update_count_;
}

void TStringList::EndUpdate() {
  if (update_count_ == 0) return;
  // An unmatched EndUpdate is ignored. OnChange fires once, when the count drops back to zero.
  if (--update_count_ == 0 && OnChange) OnChange(*this);
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[index].text;
}

void TStringList::SetStrings(int index, std::string value) {
  CheckNotSorted();
  CheckIndex(index);
  Changing();
  items_[index].text = std::move(value);
  Changed();
}

std::intptr_t TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[index].object;
}

// Allowed on sorted lists, since the order depends only on the text.
void TStringList::SetObjects(int index, std::intptr_t object) {
  CheckIndex(index);
  Changing();
  items_[index].object = object;
  Changed();
}

// Find, IndexOf, IndexOfName and sorting all compare through here, so a case switch affects them
// alike.
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return case_sensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// Needs the items in CompareStrings order. On a miss, index still gets the insertion point. For
// "a","c","e" and "d": mid 1 gives lo=2, mid 2 gives hi=2, so the result is index 2 and false.
// Among equal texts the first one is found.
bool TStringList::Find(std::string_view s, int& index) const {
  // Binary search for the first item not below s.
  int lo = 0, hi = Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareStrings(items_[mid].text, s) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  index = lo;
  return lo < Count() && CompareStrings(items_[lo].text, s) == 0;
}

int TStringList::InsertSortedItem(Item item) {
  int index;
  if (Find(item.text, index)) {
    // With dupIgnore the existing index is returned and the new item, including its object, is
    // dropped.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
    // dupAccept: after the equal ones, so equal texts keep their order.
    while (index < Count() && CompareStrings(items_[index].text, item.text) == 0) ++index;
  }
  Changing();
  items_.insert(items_.begin() + index, std::move(item));
  Changed();
  return index;
}

int TStringList::Add(std::string s) { return AddObject(std::move(s), 0); }

// When sorted, the return value is where the item landed, not necessarily the end.
int TStringList::AddObject(std::string s, std::intptr_t object) {
  if (sorted_) return InsertSortedItem({std::move(s), object});
  Changing();
  items_.push_back({std::move(s), object});
  Changed();
  return Count() - 1;
}

void TStringList::AddStrings(const TStringList& other) {
  BeginUpdate();
  // The copy keeps the loop valid when other is this list, since AddObject grows items_.
  const std::vector<Item> copy = other.items_;  // other may be *this
  for (const Item& item : copy) AddObject(item.text, item.object);
  EndUpdate();
}

void TStringList::Insert(int index, std::string s) { InsertObject(index, std::move(s), 0); }

void TStringList::InsertObject(int index, std::string s, std::intptr_t object) {
  CheckNotSorted();
  // index may equal Count(), which appends.
  if (index < 0 || index > Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  Changing();
  items_.insert(items_.begin() + index, Item{std::move(s), object});
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list fires no events.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckNotSorted();
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[index1], items_[index2]);
  Changed();
}

// to is the index in the final list. For A B C D, Move(0,2) erases A to get B C D, then inserts at
// 2 to get B C A D.
void TStringList::Move(int from, int to) {
  CheckNotSorted();
  CheckIndex(from);
  CheckIndex(to);
  if (from == to) return;
  Changing();
  Item item = std::move(items_[from]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
  Changed();
}

void TStringList::Assign(const TStringList& other) {
  // Handlers and update state are not copied.
  if (&other == this) return;
  Changing();
  items_ = other.items_;
  CopySettings(other);
  Changed();
}

// Both paths compare with CompareStrings, so case-insensitive lists match "ABC" to "abc".
int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(items_[i].text, s) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfObject(std::intptr_t object) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[i].object == object) return i;
  }
  return -1;
}

// The text is split at the first '=': "a=b=c" has name "a" and value "b=c". A line without '='
// gives an empty name and value.
std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  const std::size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Strings(index);
  const std::size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

// The search is linear even when sorted, since the list is ordered by whole lines. Lines without
// '=' never match.
int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[i].text;
    const std::size_t eq = s.find('=');
    if (eq != std::string::npos && CompareStrings(std::string_view(s).substr(0, eq), name) == 0) {
      return i;
    }
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  // An empty value removes the first matching entry, and does nothing if there is none.
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i < 0) {
    Add(std::move(line));
  } else if (sorted_) {
    Delete(i);
    Add(std::move(line));
  } else {
    SetStrings(i, std::move(line));
  }
}

// Every line, the last included, ends with CR LF. An empty list gives "".
std::string TStringList::Text() const {
  std::string r;
  for (const Item& item : items_) {
    r += item.text;
    r += "\r\n";
  }
  return r;
}

// CR, LF and CR LF each end a line. A final terminator adds no empty line. "a\r\nb\n" gives
// "a","b", and "a\n\nb" gives "a","","b". The update bracket makes the whole load fire one
// OnChanging and OnChange.
void TStringList::SetText(std::string_view text) {
  BeginUpdate();
  Clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      Add(std::string(text.substr(start, i - start)));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) Add(std::string(text.substr(start)));
  EndUpdate();
}

std::string TStringList::Delimited(char delimiter, char quote, bool strict) const {
  std::string r;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::string& s = items_[i].text;
    if (i > 0) r += delimiter;
    // An item is quoted through AnsiQuotedStr when it is empty, holds the delimiter or quote, or,
    // unless strict, holds any character up to space.
    bool needs_quotes = s.empty();
    for (char c : s) {
      if (c == delimiter || c == quote || (!strict && static_cast<unsigned char>(c) <= ' ')) {
        needs_quotes = true;
        break;
      }
    }
    r += needs_quotes ? AnsiQuotedStr(s, quote) : s;
  }
  return r;
}

void TStringList::ParseDelimited(std::string_view text, char delimiter, char quote, bool strict) {
  BeginUpdate();
  Clear();
  // The delimiter is excluded so that a blank delimiter such as a tab still separates items.
  auto is_space = [&](char c) {
    return !strict && static_cast<unsigned char>(c) <= ' ' && c != delimiter;
  };
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  while (i < text.size()) {
    std::string item;
    // In a quoted item, a doubled quote gives one quote character, and the item ends at the next
    // single quote or at the end of the text.
    if (text[i] == quote) {
      ++i;
      while (i < text.size()) {
        if (text[i] == quote) {
          if (i + 1 < text.size() && text[i + 1] == quote) {
            item += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      const std::size_t start = i;
      while (i < text.size() && text[i] != delimiter && !is_space(text[i])) ++i;
      item.assign(text.substr(start, i - start));
    }
    Add(std::move(item));
    while (i < text.size() && is_space(text[i])) ++i;
    if (i < text.size() && text[i] == delimiter) {
      ++i;
      // A trailing delimiter adds an empty last item: "a," gives "a","". An empty text gives an
      // empty list.
      if (i == text.size()) Add(std::string());
      while (i < text.size() && is_space(text[i])) ++i;
    }
  }
  EndUpdate();
}

std::string TStringList::DelimitedText() const {
  return Delimited(delimiter_, quote_char_, strict_delimiter_);
}

void TStringList::SetDelimitedText(std::string_view text) {
  ParseDelimited(text, delimiter_, quote_char_, strict_delimiter_);
}

std::string TStringList::CommaText() const { return Delimited(',', '"', false); }

void TStringList::SetCommaText(std::string_view text) { ParseDelimited(text, ',', '"', false); }

void TStringList::SortItems() {
  // The sort is stable, so equal texts keep their relative order. It fires no events itself.
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.text, b.text) < 0;
  });
}

void TStringList::Sort() {
  Changing();
  SortItems();
  Changed();
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Turning sorting on reorders the items first. Turning it off keeps the current order.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool v) {
  if (v == case_sensitive_) return;
  case_sensitive_ = v;
  // Re-sorts because a new case rule can change both order and equality.
  if (sorted_) Sort();
}

// compare receives this list and two indexes of the unmoved items, and a negative result puts the
// first one earlier. The indexes are sorted, not the items, so the indexes stay valid during the
// sort. Sorted lists refuse this.
void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  CheckNotSorted();
  // Sort a permutation so that the comparison sees the list as it stands.
  std::vector<int> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(items_[i]);
  Changing();
  items_ = std::move(sorted);
  Changed();
}

void TStringList::LoadFromFile(const std::filesystem::path& file) {
  // Binary mode passes the bytes through unchanged, and SetText then handles CR, LF and CR LF.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw EFOpenError("Cannot open file \"" + file.string() + "\". " + std::strerror(errno));
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw EFOpenError("Cannot open file \"" + file.string() + "\". Read error");
  }
  SetText(data);
}

void TStringList::SaveToFile(const std::filesystem::path& file) const {
  // Writes to a file named after the target plus ".tmp~" and renames it over the target
  // afterwards. A failed write then leaves any existing file untouched, and the temporary file is
  // removed. Error messages name the target, not the temporary file.
  std::filesystem::path temp = file;
  temp += ".tmp~";
  const std::string text = Text();
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw EFCreateError("Cannot create file \"" + file.string() + "\". " + std::strerror(errno));
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw EFCreateError("Cannot create file \"" + file.string() + "\". Write error");
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw EFCreateError("Cannot create file \"" + file.string() + "\". " + ec.message());
  }
}

// Compares the texts in order only, so objects and settings are ignored.
bool TStringList::operator==(const TStringList& other) const {
  if (items_.size() != other.items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].text != other.items_[i].text) return false;
  }
  return true;
}

}  // namespace rtl
