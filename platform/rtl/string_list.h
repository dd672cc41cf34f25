// TStringList: an ordered list of 8-bit texts, each with an optional integer
// payload (Objects), with "name=value" access, line and delimited text forms,
// optional sorting and change events.  A value type: a copy holds the texts,
// payloads and options but no event handlers (handlers usually point at the
// owner of the original); assigning to a list works like Assign and reports
// the change to the target's own handlers.
#ifndef TABULIX_RTL_STRING_LIST_H_
#define TABULIX_RTL_STRING_LIST_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;
  // A list holding the given lines.
  TStringList(std::initializer_list<std::string> lines);
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  TStringList(TStringList&& other) noexcept;
  TStringList& operator=(TStringList&& other);
  ~TStringList() = default;

  // --- Items ---------------------------------------------------------------
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES 0 <= index < Count(), else EStringListError
  // "List index out of bounds (<index>)".
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void SetStrings(int index, std::string value);  // not on a sorted list
  std::intptr_t Objects(int index) const;
  void SetObjects(int index, std::intptr_t object);

  // Appends (or, when Sorted, inserts in order) and returns the index.  A
  // sorted list with dupIgnore returns the index of the existing equal text
  // and adds nothing; dupError raises "String list does not allow duplicates".
  int Add(std::string s);
  int AddObject(std::string s, std::intptr_t object);
  void AddStrings(const TStringList& other);
  // Inserts before `index` (0..Count()); a sorted list raises
  // "Operation not allowed on sorted list".
  void Insert(int index, std::string s);
  void InsertObject(int index, std::string s, std::intptr_t object);
  void Delete(int index);
  void Clear();
  void Exchange(int index1, int index2);  // not on a sorted list
  void Move(int from, int to);            // not on a sorted list
  void Assign(const TStringList& other);  // texts, objects and options

  // Index of the first text equal to `s` (case per CaseSensitive), or -1.
  int IndexOf(std::string_view s) const;
  int IndexOfObject(std::intptr_t object) const;
  // REQUIRES the list is sorted by CompareStrings (Sorted, or after Sort()).
  // True when `s` is present; `index` receives its index or where it would
  // be inserted.
  bool Find(std::string_view s, int& index) const;

  // --- name=value ------------------------------------------------------------
  // The part before the first "=" ("" when the text has none).
  std::string Names(int index) const;
  // The part after the first "=" of item `index`.
  std::string ValueFromIndex(int index) const;
  // Index of the first item whose name equals `name` (case per CaseSensitive).
  int IndexOfName(std::string_view name) const;
  // Value of the first item named `name`, "" when absent.
  std::string Values(std::string_view name) const;
  // Sets the value of `name`, adding "name=value" when absent; an empty value
  // deletes the item.
  void SetValues(std::string_view name, std::string_view value);

  // --- Text forms ------------------------------------------------------------
  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the list by the lines of `text`; CR LF, LF and CR all end a line;
  // a final line without an ending counts, a final ending adds no empty line.
  void SetText(std::string_view text);
  // Items separated by Delimiter; an item that is empty or holds a blank, a
  // control character, the delimiter or the quote character is written in
  // QuoteChar quotes (quotes doubled).  With StrictDelimiter only the
  // delimiter and the quote character force quotes.
  std::string DelimitedText() const;
  // Reads items separated by Delimiter (and, unless StrictDelimiter, by blanks
  // and control characters); quoted items may contain anything.  A delimiter
  // at the very end adds an empty item.
  void SetDelimitedText(std::string_view text);
  // DelimitedText with "," and '"' and blanks as separators, whatever the
  // current Delimiter, QuoteChar and StrictDelimiter.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char c) { quote_char_ = c; }
  bool StrictDelimiter() const { return strict_delimiter_; }
  void SetStrictDelimiter(bool v) { strict_delimiter_ = v; }

  // --- Order and comparison --------------------------------------------------
  bool Sorted() const { return sorted_; }
  // Switching on sorts the list.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  // Default false: comparisons fold case (Windows-1252).
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool v);
  void Sort();
  // Sorts with a comparison of two indexes (< 0, 0, > 0).  Not allowed on a
  // sorted list (EStringListError "Operation not allowed on sorted list").
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
  // The comparison this list uses for sorting, IndexOf and Find.
  int CompareStrings(std::string_view a, std::string_view b) const;

  // --- Files -----------------------------------------------------------------
  // LoadFromFile reads the file as bytes and runs SetText; a missing file
  // raises EFOpenError "Cannot open file \"<name>\". <reason>".
  void LoadFromFile(const std::filesystem::path& file);
  // Writes Text() to a temporary file beside `file` and renames it into
  // place; failure raises EFCreateError "Cannot create file \"<name>\". ...".
  void SaveToFile(const std::filesystem::path& file) const;

  // --- Events ----------------------------------------------------------------
  // OnChanging before and OnChange after every change; while BeginUpdate
  // calls are open, only the outermost EndUpdate reports (once).
  std::function<void(TStringList&)> OnChange;
  std::function<void(TStringList&)> OnChanging;
  void BeginUpdate();
  void EndUpdate();

  bool operator==(const TStringList& other) const;  // same texts, in order

  // Iteration over the texts.
  auto begin() const { return strings_view_begin(); }
  auto end() const { return strings_view_end(); }

 private:
  struct Item {
    std::string text;
    std::intptr_t object = 0;
  };
  class ConstIterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = std::string;
    ConstIterator() = default;
    explicit ConstIterator(std::vector<Item>::const_iterator it) : it_(it) {}
    const std::string& operator*() const { return it_->text; }
    const std::string* operator->() const { return &it_->text; }
    ConstIterator& operator++() { ++it_; return *this; }
    ConstIterator operator++(int) { auto t = *this; ++it_; return t; }
    bool operator==(const ConstIterator& o) const { return it_ == o.it_; }
   private:
    std::vector<Item>::const_iterator it_;
  };
  ConstIterator strings_view_begin() const { return ConstIterator(items_.begin()); }
  ConstIterator strings_view_end() const { return ConstIterator(items_.end()); }

  void CheckIndex(int index) const;
  void CheckNotSorted() const;
  void Changing();
  void Changed();
  // Sorting, duplicates, case and delimiters of `other` (not its texts or events).
  void CopySettings(const TStringList& other);
  int InsertSortedItem(Item item);
  void SortItems();
  std::string Delimited(char delimiter, char quote, bool strict) const;
  void ParseDelimited(std::string_view text, char delimiter, char quote, bool strict);

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool case_sensitive_ = false;
  char delimiter_ = ',';
  char quote_char_ = '"';
  bool strict_delimiter_ = false;
  int update_count_ = 0;
  bool changed_while_updating_ = false;
};

}  // namespace rtl

#endif  // TABULIX_RTL_STRING_LIST_H_
