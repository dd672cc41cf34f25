// The per-table arrays the main window keeps for the table it shows (grid
// column layout, extra index files, named expressions such as the ten
// formulas, per-field expressions of the UPDATE and EXPORT forms), their
// byte layouts in the view-state table's memo fields, and the routines over
// them.
//
// Stored layouts (little-endian; a short string of capacity n takes n + 1
// bytes: a length byte, the characters, zeros):
//   ViewStateBlobInfo  32 bytes: int32 columns, uint16 extra indexes,
//                      uint16 expressions, uint16 field expressions, 22 zero
//   ADBGridColumnInfo  152 bytes: name[10] @0, type letter @11, label[20] @12,
//                      int32 width @36, visible @40, int32 position @44,
//                      read-only @48
//   ADBExtraIndexInfo  257 bytes: path[255] @0
//   ADBExpressionList  774 bytes: name[50] @0, group[100] @51,
//                      expression[254] @253, type[10] @508, description[254] @519
//   ADBFieldExprList   368 bytes: kind[100] @0, checked @101, field[10] @102,
//                      expression[254] @113
#ifndef TABULIX_SHELL_VIEW_ARRAYS_H_
#define TABULIX_SHELL_VIEW_ARRAYS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "tableaccess/zorvan_table.h"

namespace shell {

inline constexpr std::size_t kBlobInfoSize = 32;
inline constexpr std::size_t kGridColumnInfoSize = 152;
inline constexpr std::size_t kExtraIndexInfoSize = 257;
inline constexpr std::size_t kExpressionListSize = 774;
inline constexpr std::size_t kFieldExprListSize = 368;

struct TViewStateBlobInfo {
  int32_t ColumnCount = 0;
  uint16_t ExtraIndexCount = 0;
  uint16_t ExpressionCount = 0;
  uint16_t FieldExprCount = 0;
  bool operator==(const TViewStateBlobInfo&) const = default;
};

struct ADBGridColumnInfo {
  std::string FieldName;     // capacity 10
  char FieldType = '\0';     // C, N, D, L, M, B, P ...
  std::string DisplayLabel;  // capacity 20
  int32_t DisplayWidth = 0;
  uint8_t Visible = 0;       // 1 shown, 0 hidden
  int32_t Position = 0;      // among the visible columns (0 first); -1 hidden
  uint8_t ReadOnly = 0;      // set by the fields editor
  bool operator==(const ADBGridColumnInfo&) const = default;
};

struct ADBExtraIndexInfo {
  std::string FileName;  // capacity 255
  bool operator==(const ADBExtraIndexInfo&) const = default;
};

struct ADBExpressionList {
  std::string Name;         // capacity 50
  std::string Group;        // capacity 100
  std::string Expression;   // capacity 254
  std::string ResultType;   // capacity 10
  std::string Description;  // capacity 254 (a formula: its value on the current record)
  bool operator==(const ADBExpressionList&) const = default;
};

struct ADBFieldExprList {
  std::string Kind;        // capacity 100: "UMR" (UPDATE form) or "EWF" (EXPORT form)
  uint8_t Checked = 0;     // 1 when the field's row is ticked
  std::string FieldName;   // capacity 10
  std::string Expression;  // capacity 254
  bool operator==(const ADBFieldExprList&) const = default;
};

using TGridColumnInfoList = std::vector<ADBGridColumnInfo>;
using TExtraIndexInfoList = std::vector<ADBExtraIndexInfo>;
using TExpressionList = std::vector<ADBExpressionList>;
using TFieldExprList = std::vector<ADBFieldExprList>;

// The arrays of the table open in the main window (one set per process).
struct TViewArrays {
  TGridColumnInfoList ColumnInfoList;
  TExtraIndexInfoList ExtraIndexList;
  TExpressionList NamedExpressionList;
  TFieldExprList FieldExprList;
  TViewStateBlobInfo ViewStateBlobInfo;
};
TViewArrays& ViewArrays();

// ---- Stored forms -------------------------------------------------------------
// Encoding cuts texts to their capacities.  Decoding makes `count` records,
// fills them from the bytes there are (a shorter memo leaves the rest zero,
// extra bytes are ignored) and never trusts a length byte beyond its
// capacity.

std::string EncodeBlobInfo(const TViewStateBlobInfo& info);
TViewStateBlobInfo DecodeBlobInfo(std::string_view bytes);
std::string EncodeGridColumns(const TGridColumnInfoList& list);
TGridColumnInfoList DecodeGridColumns(std::string_view bytes, std::size_t count);
std::string EncodeExtraIndexes(const TExtraIndexInfoList& list);
TExtraIndexInfoList DecodeExtraIndexes(std::string_view bytes, std::size_t count);
std::string EncodeExpressions(const TExpressionList& list);
TExpressionList DecodeExpressions(std::string_view bytes, std::size_t count);
std::string EncodeFieldExprs(const TFieldExprList& list);
TFieldExprList DecodeFieldExprs(std::string_view bytes, std::size_t count);

// ---- Grid column layout -------------------------------------------------------

// What the column routines need of the data grid.
class TGridColumns {
 public:
  virtual ~TGridColumns() = default;
  // The dataset the grid shows; nullptr when none.
  virtual db::TDataSet* DataSet() = 0;
  // The field names of the grid's columns, left to right.
  virtual std::vector<std::string> ColumnFieldNames() = 0;
  // Puts the field's column at `position` among the columns (0 first).
  virtual void MoveColumn(const std::string& field_name, int position) = 0;
  // Shows a logical field as a check box ("true;false") or as a plain edit.
  virtual void SetCheckBoxColumn(const std::string& field_name, bool check_box) = 0;
};

// False for an empty list; true when every record has a field name.
bool IsGridColumnInfoComplete(const TGridColumnInfoList& list);
// Records whose type letter is B, M or P.
int CountBlobColumns(const TGridColumnInfoList& list);
// The index of the first record with exactly that name; -1 when none.
int FindColumnInfo(const TGridColumnInfoList& list, const std::string& field_name);
// Gives the records with positions 0..999, smallest first (the first of
// equal positions first), the sequence numbers 0, 1, 2 ..., then the visible
// records with position -1 in list order the next ones; every record so
// numbered takes its number as position.  Others keep theirs.
void RenumberColumnOrder(TGridColumnInfoList& list);
// The list made to describe the grid: one record per field of its dataset in
// field order; a field shown in the grid takes its label, width, Visible flag
// and column position; any other is hidden (position -1, its name as label
// and its width when they were unset).
void CaptureGridColumnInfo(TGridColumnInfoList& list, TGridColumns& grid);
// Applies the list to the grid's fields (label, width, Visible) and columns
// (positions of the visible records, logical fields as check boxes when
// asked), with the dataset's controls disabled meanwhile.  Errors are passed
// on.
void ApplyGridColumnInfo(const TGridColumnInfoList& list, TGridColumns& grid, bool logical_as_check_box);
// The type letter of a field: the engine's for a table, else by data type.
char FieldTypeLetter(db::TDataSet& dataset, const db::TField& field);

// ---- Extra index files --------------------------------------------------------

// One record per entry of the table's extra index list, in order.
void LoadExtraIndexInfo(TExtraIndexInfoList& list, const tableaccess::TZorvanTable& table);
// Some record's path equals the name (file names are case-sensitive here).
bool ExtraIndexExists(const TExtraIndexInfoList& list, const std::string& file_name);

// ---- Named expressions --------------------------------------------------------
// Names and groups compare exactly, as stored (cut to their capacities).

bool FindNamedExpression(const TExpressionList& list, int& index, const std::string& name, const std::string& group);
// Finds the record (or appends one) and writes each text that differs;
// returns its index.
int StoreNamedExpression(TExpressionList& list, const std::string& name, const std::string& group,
                         const std::string& expression, const std::string& result_type,
                         const std::string& description);
// The record's expression; empty when there is none.
std::string GetNamedExpression(const TExpressionList& list, const std::string& name, const std::string& group);

}  // namespace shell

#endif  // TABULIX_SHELL_VIEW_ARRAYS_H_
