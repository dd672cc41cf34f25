// TFieldsPage: the model of the main window's Fields page: one line per
// field of the open table (number, name, type, width, decimals, offset in
// the record), the field count and the record size.
#ifndef TABULIX_SHELL_APP_FIELDS_PAGE_H_
#define TABULIX_SHELL_APP_FIELDS_PAGE_H_

#include <string>
#include <vector>

#include "shell/app/main_context.h"

namespace app {

// One line of the Fields page.
struct TFieldRow {
  int Number = 0;
  std::string Name;
  char Type = 'C';
  int Width = 0;
  int Decimals = 0;
  int Offset = 0;  // 1-based position in the record (after the deletion flag)
};

class TFieldsPage {
 public:
  explicit TFieldsPage(TMainContext& context) : context_(context) {}
  TFieldsPage(const TFieldsPage&) = delete;
  TFieldsPage& operator=(const TFieldsPage&) = delete;

  // Reads the open table's fields (none when no table is open).
  void Fill();
  // Forgets the lines; the count and size stay until the next Fill or Reset.
  void ClearRows() { rows_.clear(); }
  // Forgets the count and the record size.
  void ResetSizes() { field_count_ = record_size_ = 0; }

  const std::vector<TFieldRow>& Rows() const { return rows_; }
  int FieldCount() const { return field_count_; }
  int RecordSize() const { return record_size_; }
  // The type letter of the field named `field_name`; ' ' when there is none.
  char TypeLetter(const std::string& field_name) const;

 private:
  TMainContext& context_;
  std::vector<TFieldRow> rows_;
  int field_count_ = 0, record_size_ = 0;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_FIELDS_PAGE_H_
