/*
 * Converts the main window's per-table arrays to and from fixed-size little-endian records, and
 * holds the routines over them. EncodeRecords gives each item a zeroed record of its type's size
 * and a per-type lambda writes short strings and integers at fixed offsets. Decoding copies each
 * record into a zeroed buffer first, so short input reads as zeros. The grid routines go through
 * TGridColumns: Capture fills the list from the dataset's fields and grid columns,
 * RenumberColumnOrder compacts positions, and Apply writes them back.
 */
#include "shell/view_arrays.h"

#include <algorithm>
#include <cstring>

#include "rtl/strings.h"

namespace shell {
namespace {

// ---- little-endian fields and short strings ----

void PutShortString(std::string& record, std::size_t offset, std::size_t capacity, std::string_view text) {
  // Texts longer than the capacity are cut; the bytes after them stay as the caller left them,
  // which is zeros in a record made by EncodeRecords.
  const std::size_t length = std::min(text.size(), capacity);
  record[offset] = static_cast<char>(length);
  std::memcpy(&record[offset + 1], text.data(), length);
}

std::string GetShortString(std::string_view record, std::size_t offset, std::size_t capacity) {
  // A length byte above the capacity is clamped; for example, byte 200 in a 10-character name
  // reads 10 characters.
  const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(record[offset]), capacity);
  return std::string(record.substr(offset + 1, length));
}

void PutInt32(std::string& record, std::size_t offset, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  // Least significant byte first; -1 is stored as four 0xFF bytes.
  for (int i = 0; i < 4; ++i) record[offset + static_cast<std::size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

int32_t GetInt32(std::string_view record, std::size_t offset) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(static_cast<unsigned char>(record[offset + static_cast<std::size_t>(i)])) << (8 * i);
  return static_cast<int32_t>(bits);
}

void PutUInt16(std::string& record, std::size_t offset, uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

uint16_t GetUInt16(std::string_view record, std::size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(record[offset]) |
                               (static_cast<unsigned char>(record[offset + 1]) << 8));
}

// `count` records of `size` bytes: the stored bytes, zeros for the rest.
template <typename T, typename Decode>
std::vector<T> DecodeRecords(std::string_view bytes, std::size_t count, std::size_t size, Decode decode) {
  std::vector<T> list;
  list.reserve(count);
  std::string record(size, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    // Cleared for every record, so a record past the end of the bytes, or cut short, decodes its
    // missing bytes as zeros. Example: count 3, size 152 and 200 bytes give record 0 whole, record
    // 1 its first 48 bytes and record 2 all zeros.
    std::fill(record.begin(), record.end(), '\0');
    const std::size_t offset = i * size;
    if (offset < bytes.size()) {
      const std::size_t n = std::min(size, bytes.size() - offset);
      std::memcpy(record.data(), bytes.data() + offset, n);
    }
    list.push_back(decode(std::string_view(record)));
  }
  return list;
}

template <typename T, typename Encode>
std::string EncodeRecords(const std::vector<T>& list, std::size_t size, Encode encode) {
  std::string bytes;
  bytes.reserve(list.size() * size);
  for (const T& item : list) {
    // A fresh zeroed record per item: fields the lambda does not write, and the bytes between
    // fields, stay zero.
    std::string record(size, '\0');
    encode(item, record);
    bytes += record;
  }
  return bytes;
}

// Keeps the first capacity bytes, the same cut PutShortString applies, so a cut in-memory text
// compares equal to its stored form.
std::string Cut(const std::string& text, std::size_t capacity) { return text.substr(0, std::min(text.size(), capacity)); }

}  // namespace

TViewArrays& ViewArrays() {
  // Function-local static: built on first call, one instance for the whole process, shared by
  // every caller.
  static TViewArrays arrays;
  return arrays;
}

std::string EncodeBlobInfo(const TViewStateBlobInfo& info) {
  std::string bytes(kBlobInfoSize, '\0');
  PutInt32(bytes, 0, info.ColumnCount);
  PutUInt16(bytes, 4, info.ExtraIndexCount);
  PutUInt16(bytes, 6, info.ExpressionCount);
  PutUInt16(bytes, 8, info.FieldExprCount);
  return bytes;
}

TViewStateBlobInfo DecodeBlobInfo(std::string_view bytes) {
  std::string record(kBlobInfoSize, '\0');
  // Input shorter than 32 bytes reads its missing fields as zero; bytes past 32 are ignored.
  std::memcpy(record.data(), bytes.data(), std::min(bytes.size(), kBlobInfoSize));
  TViewStateBlobInfo info;
  info.ColumnCount = GetInt32(record, 0);
  info.ExtraIndexCount = GetUInt16(record, 4);
  info.ExpressionCount = GetUInt16(record, 6);
  info.FieldExprCount = GetUInt16(record, 8);
  return info;
}

std::string EncodeGridColumns(const TGridColumnInfoList& list) {
  return EncodeRecords(list, kGridColumnInfoSize, [](const ADBGridColumnInfo& c, std::string& r) {
    PutShortString(r, 0, 10, c.FieldName);
    // Byte 11 follows name[10] at bytes 0 to 10; bytes 41 to 43 and 49 to 151 stay zero.
    r[11] = c.FieldType;
    PutShortString(r, 12, 20, c.DisplayLabel);
    PutInt32(r, 36, c.DisplayWidth);
    r[40] = static_cast<char>(c.Visible);
    PutInt32(r, 44, c.Position);
    r[48] = static_cast<char>(c.ReadOnly);
  });
}

TGridColumnInfoList DecodeGridColumns(std::string_view bytes, std::size_t count) {
  return DecodeRecords<ADBGridColumnInfo>(bytes, count, kGridColumnInfoSize, [](std::string_view r) {
    ADBGridColumnInfo c;
    c.FieldName = GetShortString(r, 0, 10);
    c.FieldType = r[11];
    c.DisplayLabel = GetShortString(r, 12, 20);
    c.DisplayWidth = GetInt32(r, 36);
    c.Visible = static_cast<uint8_t>(r[40]);
    c.Position = GetInt32(r, 44);
    c.ReadOnly = static_cast<uint8_t>(r[48]);
    return c;
  });
}

std::string EncodeExtraIndexes(const TExtraIndexInfoList& list) {
  return EncodeRecords(list, kExtraIndexInfoSize,
                       [](const ADBExtraIndexInfo& e, std::string& r) { PutShortString(r, 0, 255, e.FileName); });
}

TExtraIndexInfoList DecodeExtraIndexes(std::string_view bytes, std::size_t count) {
  return DecodeRecords<ADBExtraIndexInfo>(bytes, count, kExtraIndexInfoSize, [](std::string_view r) {
    return ADBExtraIndexInfo{GetShortString(r, 0, 255)};
  });
}

std::string EncodeExpressions(const TExpressionList& list) {
  return EncodeRecords(list, kExpressionListSize, [](const ADBExpressionList& e, std::string& r) {
    PutShortString(r, 0, 50, e.Name);
    PutShortString(r, 51, 100, e.Group);
    PutShortString(r, 253, 254, e.Expression);
    PutShortString(r, 508, 10, e.ResultType);
    PutShortString(r, 519, 254, e.Description);
  });
}

TExpressionList DecodeExpressions(std::string_view bytes, std::size_t count) {
  return DecodeRecords<ADBExpressionList>(bytes, count, kExpressionListSize, [](std::string_view r) {
    ADBExpressionList e;
    e.Name = GetShortString(r, 0, 50);
    e.Group = GetShortString(r, 51, 100);
    e.Expression = GetShortString(r, 253, 254);
    e.ResultType = GetShortString(r, 508, 10);
    e.Description = GetShortString(r, 519, 254);
    return e;
  });
}

std::string EncodeFieldExprs(const TFieldExprList& list) {
  return EncodeRecords(list, kFieldExprListSize, [](const ADBFieldExprList& e, std::string& r) {
    PutShortString(r, 0, 100, e.Kind);
    r[101] = static_cast<char>(e.Checked);
    PutShortString(r, 102, 10, e.FieldName);
    PutShortString(r, 113, 254, e.Expression);
  });
}

TFieldExprList DecodeFieldExprs(std::string_view bytes, std::size_t count) {
  return DecodeRecords<ADBFieldExprList>(bytes, count, kFieldExprListSize, [](std::string_view r) {
    ADBFieldExprList e;
    e.Kind = GetShortString(r, 0, 100);
    e.Checked = static_cast<uint8_t>(r[101]);
    e.FieldName = GetShortString(r, 102, 10);
    e.Expression = GetShortString(r, 113, 254);
    return e;
  });
}

// ---- grid columns ----

bool IsGridColumnInfoComplete(const TGridColumnInfoList& list) {
  // An empty list is reported incomplete even though all_of would be true for it.
  if (list.empty()) return false;
  return std::all_of(list.begin(), list.end(), [](const ADBGridColumnInfo& c) { return !c.FieldName.empty(); });
}

int CountBlobColumns(const TGridColumnInfoList& list) {
  return static_cast<int>(std::count_if(list.begin(), list.end(), [](const ADBGridColumnInfo& c) {
    return c.FieldType == 'B' || c.FieldType == 'M' || c.FieldType == 'P';
  }));
}

int FindColumnInfo(const TGridColumnInfoList& list, const std::string& field_name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Case-sensitive compare; ApplyGridColumnInfo passes names cut to 10 characters so they match
    // stored ones.
    if (list[i].FieldName == field_name) return static_cast<int>(i);
  }
  return -1;
}

void RenumberColumnOrder(TGridColumnInfoList& list) {
  // order[i] is the new position given to record i, -1 while unnumbered.
  std::vector<int> order(list.size(), -1);
  int next = 0;
  for (;;) {
    int best = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const int32_t position = list[i].Position;
      // Numbered records and positions outside 0..999 are skipped, and the strict < keeps the
      // earliest of equal positions. Example: positions 2, -1 (visible), 0, 5000 become 1, 2, 0,
      // 5000.
      if (order[i] >= 0 || position < 0 || position > 999) continue;
      if (best < 0 || position < list[static_cast<std::size_t>(best)].Position) best = static_cast<int>(i);
    }
    if (best < 0) break;
    order[static_cast<std::size_t>(best)] = next++;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Hidden records at -1, and any other negative or over-999 position, get no number.
    if (order[i] < 0 && list[i].Visible != 0 && list[i].Position == -1) order[i] = next++;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (order[i] >= 0) list[i].Position = order[i];
  }
}

char FieldTypeLetter(db::TDataSet& dataset, const db::TField& field) {
  // For a TZorvanTable the first character of the engine's type text wins; an empty type falls
  // through to the data-type mapping.
  if (auto* table = dynamic_cast<tableaccess::TZorvanTable*>(&dataset)) {
    std::string type = table->FieldType(field.FieldName());
    if (!type.empty()) return type[0];
  }
  switch (field.DataType()) {
    case db::ftString:
      return 'C';
    case db::ftBoolean:
      return 'L';
    case db::ftDate:
    case db::ftDateTime:
      return 'D';
    case db::ftMemo:
      return 'M';
    case db::ftBlob:
    case db::ftGraphic:
      return 'B';
    default:
      return 'N';
  }
}

void CaptureGridColumnInfo(TGridColumnInfoList& list, TGridColumns& grid) {
  db::TDataSet* dataset = grid.DataSet();
  if (dataset == nullptr) return;
  const std::size_t count = static_cast<std::size_t>(dataset->Fields().Count());
  // A list of the same length is kept, so fields not in the grid keep their earlier label and
  // width; otherwise it starts from default records.
  if (list.size() != count) list.assign(count, ADBGridColumnInfo());
  const std::vector<std::string> columns = grid.ColumnFieldNames();
  // With no grid columns the list is left sized but not filled, possibly default records with
  // empty names, which IsGridColumnInfoComplete reports as incomplete.
  if (columns.empty()) return;
  for (std::size_t i = 0; i < count; ++i) {
    const db::TField& field = *dataset->Fields()[static_cast<int>(i)];
    ADBGridColumnInfo& record = list[i];
    record.FieldName = Cut(field.FieldName(), 10);
    record.FieldType = FieldTypeLetter(*dataset, field);
    // Columns match fields case-insensitively, and the position is the column's index among all
    // grid columns.
    auto column = std::find_if(columns.begin(), columns.end(),
                               [&](const std::string& name) { return rtl::SameText(name, field.FieldName()); });
    if (column != columns.end()) {
      record.DisplayLabel = Cut(field.DisplayLabel(), 20);
      record.DisplayWidth = field.DisplayWidth();
      record.Visible = field.Visible() ? 1 : 0;
      record.Position = static_cast<int32_t>(column - columns.begin());
    } else {
      if (record.DisplayLabel.empty()) record.DisplayLabel = Cut(field.FieldName(), 20);
      // A width set before is kept; otherwise the field's size, or its display width when the size
      // is zero or less.
      if (record.DisplayWidth < 1) record.DisplayWidth = field.Size() > 0 ? field.Size() : field.DisplayWidth();
      record.Visible = 0;
      record.Position = -1;
    }
  }
}

void ApplyGridColumnInfo(const TGridColumnInfoList& list, TGridColumns& grid, bool logical_as_check_box) {
  db::TDataSet* dataset = grid.DataSet();
  if (dataset == nullptr) return;
  struct Placement {
    std::string field;
    int32_t position;
  };
  std::vector<Placement> placements;
  // Controls stay disabled while labels, widths and visibility change; on both the normal and the
  // error path they are enabled again and an active dataset refreshed, and an error is then
  // rethrown.
  dataset->DisableControls();
  try {
    for (int i = 0; i < dataset->Fields().Count(); ++i) {
      db::TField& field = *dataset->Fields()[i];
      // Fields without a record under their cut name are left as they are and not placed.
      const int index = FindColumnInfo(list, Cut(field.FieldName(), 10));
      if (index < 0) continue;
      const ADBGridColumnInfo& record = list[static_cast<std::size_t>(index)];
      if (field.DisplayLabel() != record.DisplayLabel) field.SetDisplayLabel(record.DisplayLabel);
      if (field.DisplayWidth() != record.DisplayWidth) field.SetDisplayWidth(record.DisplayWidth);
      if (field.Visible() != (record.Visible != 0)) field.SetVisible(record.Visible != 0);
      // Only visible records are placed, and the moves are made after EnableControls.
      if (record.Visible != 0) placements.push_back({field.FieldName(), record.Position});
      // Each logical field that has a record gets the check-box setting on every call, on or off.
      if (FieldTypeLetter(*dataset, field) == 'L') grid.SetCheckBoxColumn(field.FieldName(), logical_as_check_box);
    }
  } catch (...) {
    dataset->EnableControls();
    if (dataset->Active()) dataset->Refresh();
    throw;
  }
  dataset->EnableControls();
  if (dataset->Active()) dataset->Refresh();
  // Placed from the first position on, every column lands where it belongs.
  std::stable_sort(placements.begin(), placements.end(),
                   [](const Placement& a, const Placement& b) { return a.position < b.position; });
  for (const Placement& placement : placements) {
    // Negative positions, such as a visible record still at -1, are not moved.
    if (placement.position >= 0) grid.MoveColumn(placement.field, placement.position);
  }
}

// ---- extra indexes ----

void LoadExtraIndexInfo(TExtraIndexInfoList& list, const tableaccess::TZorvanTable& table) {
  // Replaces the list wholly; paths longer than 255 are cut so they compare equal to stored ones.
  list.clear();
  for (const std::string& file : table.ExtraIndexes()) list.push_back({Cut(file, 255)});
}

bool ExtraIndexExists(const TExtraIndexInfoList& list, const std::string& file_name) {
  // Exact compare of the given name, which is not cut, so a name longer than 255 never matches.
  return std::any_of(list.begin(), list.end(), [&](const ADBExtraIndexInfo& e) { return e.FileName == file_name; });
}

// ---- named expressions ----

bool FindNamedExpression(const TExpressionList& list, int& index, const std::string& name, const std::string& group) {
  // Cut as stored, so a name over 50 characters finds the record stored under it.
  const std::string stored_name = Cut(name, 50), stored_group = Cut(group, 100);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].Name == stored_name && list[i].Group == stored_group) {
      index = static_cast<int>(i);
      return true;
    }
  }
  // index is written on both outcomes, -1 on a miss.
  index = -1;
  return false;
}

int StoreNamedExpression(TExpressionList& list, const std::string& name, const std::string& group,
                         const std::string& expression, const std::string& result_type,
                         const std::string& description) {
  int index = -1;
  if (!FindNamedExpression(list, index, name, group)) {
    list.emplace_back();
    index = static_cast<int>(list.size()) - 1;
  }
  ADBExpressionList& record = list[static_cast<std::size_t>(index)];
  auto set = [](std::string& field, const std::string& value) {
    if (field != value) field = value;
  };
  set(record.Name, Cut(name, 50));
  set(record.Group, Cut(group, 100));
  set(record.Expression, Cut(expression, 254));
  set(record.Description, Cut(description, 254));
  set(record.ResultType, Cut(result_type, 10));
  return index;
}

std::string GetNamedExpression(const TExpressionList& list, const std::string& name, const std::string& group) {
  int index = -1;
  // An empty result means either no record or a record with an empty expression.
  return FindNamedExpression(list, index, name, group) ? list[static_cast<std::size_t>(index)].Expression : std::string();
}

}  // namespace shell
