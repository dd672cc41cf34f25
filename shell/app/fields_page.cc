// TFieldsPage: the field lines of the open table.
#include "shell/app/fields_page.h"

namespace app {

// Fields are numbered from 1 as the engine counts them, and Offset starts at 2 and grows by each
// width: widths 10 and 8 give offsets 2 and 12. Notify is sent even with no table open, so the
// page's listeners see it empty.
void TFieldsPage::Fill() {
  rows_.clear();
  field_count_ = record_size_ = 0;
  TZorvanTable& table = context_.Table();
  if (table.Active()) {
    int offset = 2;
    const int count = table.FieldCountEngine();
    for (int i = 1; i <= count; ++i) {
      TFieldRow row;
      row.Number = i;
      row.Name = table.FieldName(static_cast<int16_t>(i));
      const std::string type = table.FieldType(row.Name);
      // An empty type text shows as '?'; otherwise only its first letter is kept.
      row.Type = type.empty() ? '?' : type[0];
      row.Width = table.FieldWidth(row.Name);
      row.Decimals = table.FieldDecimals(row.Name);
      row.Offset = offset;
      offset += row.Width;
      rows_.push_back(row);
    }
    field_count_ = count;
    record_size_ = table.RecSize();
  }
  context_.Notify(kPartFields);
}

char TFieldsPage::TypeLetter(const std::string& field_name) const {
  for (const TFieldRow& row : rows_) {
    if (row.Name == field_name) return row.Type;
  }
  return ' ';
}

}  // namespace app
