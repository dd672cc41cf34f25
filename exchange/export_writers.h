// The export writers: delimited and column text (Text, CSV, Tabbed Text), the
// SYLK spreadsheet format and DBF tables, behind one abstract base.  The
// caller puts one value text per exported field into the conversion page and
// calls WriteRecord once per record.
//
// Every writer streams: a record goes to a buffered temporary file as soon as
// it is written (SYLK's cells go to a spill file, since its column widths and
// field names precede the cells), and Disconnect renames the finished file
// over the target.  A writer freed without Disconnect leaves the target as it
// was.
#ifndef TABULIX_EXCHANGE_EXPORT_WRITERS_H_
#define TABULIX_EXCHANGE_EXPORT_WRITERS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/output_file.h"

namespace tableaccess {
class TZorvanTable;
}

namespace exchange {

// The failure of a writer; its text is the one shown to the user.
class EExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One exported field of the conversion page.
struct TConvFieldInfo {
  std::string SourceExpression;
  std::string FieldName;
  int32_t Position = 0;
  int32_t Decimals = 0;
  int32_t Width = 0;
  char TypeLetter = 'C';
  std::string Value;
  // A field of a later FoxPro table marked as holding no value (Value empty).
  bool Null = false;
};

// The process-wide conversion page: the exported fields in export order and
// the current record's values.
class TConvDataPage {
 public:
  // 0 the current page (nullptr when none), 1 the page (created when absent),
  // 2 forget it.  Any other request throws "Illegal request %d in AccessInstance".
  static TConvDataPage* AccessInstance(int request);
  static TConvDataPage& Instance() { return *AccessInstance(1); }
  static void ReleaseInstance();

  TConvFieldInfo& Staging() { return staging_; }
  // Appends a copy of the staging entry (without its value); returns its index.
  int AddFieldInfo();
  void ClearFieldInfos() { fields_.clear(); }
  std::vector<TConvFieldInfo>& Fields() { return fields_; }

 private:
  TConvFieldInfo staging_;
  std::vector<TConvFieldInfo> fields_;
};

// The keyword maps of the options form: NONE, COMMA, SINGLE QUOTE, DOUBLE
// QUOTE, TAB, SPACE, BAR, DASH, TILDE (trimmed, any case); any other keyword
// gives itself trimmed and upper-cased.
std::string DelimiterFromKeyword(const std::string& keyword);
std::string SeparatorFromKeyword(const std::string& keyword);

class TAbstractPersistenceMechanism {
 public:
  virtual ~TAbstractPersistenceMechanism() = default;
  void SetOverwrite(bool value) { overwrite_ = value; }
  bool Overwrite() const { return overwrite_; }
  virtual void EmptyTarget() {}
  virtual void Connect() {}
  virtual bool DeleteTarget() = 0;
  // Finishes the output and puts it in place of the target.
  virtual void Disconnect() = 0;
  // Drops the output; the target stays as it was (appended DBF records stay).
  virtual void Abandon() = 0;
  virtual bool IsConnected() const = 0;
  virtual void WriteRecord(const std::vector<TConvFieldInfo>& page) = 0;
  // The path the output goes to.
  virtual std::string TargetPath() const = 0;

 protected:
  bool overwrite_ = true;
};

// Delimited and column text.
class TASCIIAbstractPersistenceMechanism : public TAbstractPersistenceMechanism {
 public:
  std::string OutputFileName;
  bool IncludeFieldNames = true;

  void SetDelimiter(const std::string& value) { delimiter_ = value; }
  void SetSeparator(const std::string& value) { separator_ = value; }
  void SetIncludeRowNumbers(bool value) { include_row_numbers_ = value; }
  // 0: dates delimited like any value; 1: dates written bare.
  void SetDateStyle(int value) { date_style_ = value; }
  // The values (and field names) are bytes of code page `page`, written as
  // UTF-8; 0 (the default) writes them as they are.
  void SetUtf8From(int page) { utf8_from_ = page; }

  void Connect() override;
  bool DeleteTarget() override;
  void Disconnect() override;
  void Abandon() override { out_.Abandon(); connected_ = false; }
  bool IsConnected() const override { return connected_; }
  void WriteRecord(const std::vector<TConvFieldInfo>& page) override;
  void WriteHeader(const std::vector<TConvFieldInfo>& page);
  std::string TargetPath() const override { return OutputFileName; }
  int32_t RowCounter() const { return row_counter_; }

 private:
  void AppendValue(const std::string& value);
  TOutputFile out_;
  std::string delimiter_;
  std::string separator_;
  std::string line_;
  bool include_row_numbers_ = false;
  int date_style_ = 0;
  int utf8_from_ = 0;
  bool connected_ = false;
  int32_t row_counter_ = 0;
};

// SYLK spreadsheet files.
class TSYLKAbstractPersistenceMechanism : public TAbstractPersistenceMechanism {
 public:
  TSYLKAbstractPersistenceMechanism() { SetIncludeFieldNames(true); }
  ~TSYLKAbstractPersistenceMechanism() override;
  std::string OutputFileName;

  void SetIncludeRowNumbers(bool value) {
    include_row_numbers_ = value;
    column_offset_ = value ? 1 : 0;
  }
  void SetIncludeFieldNames(bool value) {
    include_field_names_ = value;
    row_offset_ = value ? 1 : 0;
  }
  void Connect() override;
  bool DeleteTarget() override;
  void Disconnect() override;
  void Abandon() override;
  bool IsConnected() const override { return connected_; }
  void WriteRecord(const std::vector<TConvFieldInfo>& page) override;
  // Writes the ID record and the formats; WriteSylkFooter runs it when no
  // record was written, so that every file starts with its ID record.
  void WriteSylkHeader();
  // The bounds, options, column widths and field names, then the cells and E.
  void WriteSylkFooter(const std::vector<TConvFieldInfo>& page);
  std::string TargetPath() const override { return OutputFileName; }

  // A cell's text as SYLK carries it: ";" doubled, line breaks and other
  // control characters as blanks, at most 255 characters.
  static std::string CellText(const std::string& value);

 private:
  void SpillCells();
  TOutputFile out_;
  std::string cells_;
  std::string spill_path_;
  std::FILE* spill_ = nullptr;
  bool include_row_numbers_ = false;
  bool include_field_names_ = true;
  int column_offset_ = 0;
  int row_offset_ = 1;
  bool connected_ = false;
  bool header_written_ = false;
  bool footer_written_ = false;
  int32_t row_counter_ = 0;
};

// One field of a DBF target.
struct TDbfFieldInfo {
  std::string FieldName;
  int32_t Position = 0;
  int32_t Decimals = 0;
  int32_t Width = 0;
  char TypeLetter = 'C';
  // A target of the later FoxPro kind: the field may hold no value; an I
  // field numbered on append from NextValue by Step.
  bool Nullable = false;
  bool AutoIncrement = false;
  int32_t NextValue = 1;
  int32_t Step = 1;
};

// DBF tables, new or appended to.
class TDBFAbstractPersistenceMechanism : public TAbstractPersistenceMechanism {
 public:
  TDBFAbstractPersistenceMechanism();
  ~TDBFAbstractPersistenceMechanism() override;

  void SetFolder(const std::string& folder) { folder_ = folder; }
  void SetTableName(const std::string& name) { table_name_ = name; }
  // 1 Clipper, 2 FoxPro, 3 Quenta, 4 Quenta with DBT memos.
  void SetTableType(int16_t type) { table_type_ = type; }
  // The code-page mark (header byte 29) a new target takes; -1 (the default)
  // leaves it to the engine.  A target appended to keeps its own.
  void SetCodePage(int32_t code_page) { code_page_ = code_page; }
  // A new FoxPro target of the later kind, as the later FoxPro table at
  // `source` is: its field types (I V Q W Y T), nullable fields holding no
  // value where the source's do, its autoincrement fields with the source's
  // values and next value and step, the area after its field list.
  void SetLaterFoxSource(const std::string& source) { later_source_ = source; }
  std::vector<TDbfFieldInfo>& Fields() { return fields_; }
  std::string TargetPath() const override;
  bool TargetExists() const;

  void Connect() override;
  bool DeleteTarget() override;
  void Disconnect() override;
  void Abandon() override;
  bool IsConnected() const override;
  void WriteRecord(const std::vector<TConvFieldInfo>& page) override;
  void EmptyTarget() override {}

 private:
  struct TargetField;
  void CreateTarget(const std::string& path);
  void BindFields(const std::vector<TConvFieldInfo>& page);
  void AppendRaw();
  std::string folder_;
  std::string table_name_;
  int16_t table_type_ = 2;
  int32_t code_page_ = -1;
  std::string later_source_;
  std::vector<TDbfFieldInfo> fields_;
  std::unique_ptr<tableaccess::TZorvanTable> table_;
  std::string work_path_;   // the table written (a temporary table when new)
  bool appending_ = false;
  std::vector<TargetField> bound_;
  int32_t null_flags_ = -1;  // where the target's null flags stand in a record; -1: none
  // The autoincrement fields' largest value written (by field index).
  std::map<size_t, int64_t> highest_;
  // An empty record of the target: blanks, binary fields and 4-byte memo
  // references zero, no null flag set.
  std::string blank_;
  std::string raw_;
};

}  // namespace exchange

#endif  // TABULIX_EXCHANGE_EXPORT_WRITERS_H_
