// The value texts of exported columns, read from the current record of a
// table.  A column whose expression is its own field name is read straight
// from the record's bytes (the fast road every plain export takes); any other
// expression is evaluated by the engine on the record.
#ifndef TABULIX_EXCHANGE_VALUE_SOURCE_H_
#define TABULIX_EXCHANGE_VALUE_SOURCE_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/export_writers.h"

namespace tableaccess {
class TZorvanTable;
}

namespace exchange {

// How dates are written: in the program's short date format (the current
// setting), or as their eight digits year, month, day.
enum class TDateStyle { CurrentSetting = 0, YYYYMMDD = 1 };

// The text of a date given as eight digits in `style`; empty for a blank date.
std::string FormatDateDigits(const std::string& digits, TDateStyle style);
void FormatDateDigits(const char* digits, size_t length, TDateStyle style, std::string& out);

// Engine result kinds of an expression (EvalTest): 0 invalid, 1 C, 2 N, 3 L, 4 D.
int ExpressionKind(tableaccess::TZorvanTable& table, const std::string& expression);

// Walks a table's records in its current order, reading each raw record.  A
// local table in the engine's default session is read through the engine's
// record functions directly (the session and the work area selected at each
// step, so other tables may be used between steps); any other table through
// the table component.  End() puts the table component's own idea of the
// position back in step with the engine.
class TRecordWalker {
 public:
  explicit TRecordWalker(tableaccess::TZorvanTable& table);
  void First();
  bool Eof();
  // The current record's bytes (deletion flag first); valid until the next call.
  const std::string& Read();
  void Next();
  void End();
  bool Direct() const { return direct_; }

 private:
  void Enter();
  tableaccess::TZorvanTable& table_;
  bool direct_ = false;
  int16_t area_ = 0;
  std::string raw_;
};

class TTableValueReader {
 public:
  TTableValueReader(tableaccess::TZorvanTable& table, TDateStyle dates) : table_(table), dates_(dates) {}

  // One column per page entry, in order: entry i takes `expressions[i]` (the
  // field name when empty).  Throws EExportError for an expression the
  // engine does not accept.
  void Prepare(const std::vector<TConvFieldInfo>& page, const std::vector<std::string>& expressions);
  // Fills each entry's value from the current record.  `raw` is the record's
  // bytes (TZorvanTable::GetRecordBuffer).
  void Read(std::vector<TConvFieldInfo>& page, const std::string& raw);

  // The value text of a field from a raw record, into `out` (its storage is
  // reused from record to record).
  static void FieldText(tableaccess::TZorvanTable& table, const std::string& raw, char type, int32_t offset,
                        int32_t width, int32_t decimals, const std::string& name, TDateStyle dates, std::string& out);

 private:
  struct Column {
    bool direct = false;
    char type = 'C';
    int32_t offset = 0;
    int32_t width = 0;
    int32_t decimals = 0;
    int16_t null_bit = -1;    // later FoxPro tables: set in the null flags, no value
    int16_t length_bit = -1;  // V Q: set, the value is shorter than the field
    std::string name;
    std::string expression;
    int kind = 1;
  };
  tableaccess::TZorvanTable& table_;
  TDateStyle dates_;
  std::vector<Column> columns_;
};

}  // namespace exchange

#endif  // TABULIX_EXCHANGE_VALUE_SOURCE_H_
