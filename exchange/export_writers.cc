/*
 * Writes an export's output in one of three forms: delimited text, a SYLK sheet, or a DBF table.
 * It also holds the process-wide conversion page and turns delimiter and separator keywords into
 * characters. Each writer runs as Connect, then WriteRecord once per record, then Disconnect, and
 * reports every failure as EExportError. The SYLK writer also needs WriteSylkFooter before
 * Disconnect. The text writer commits out_ on Disconnect, while the SYLK writer holds its cells in
 * memory and a spill file and adds them only in the footer. The DBF writer fills a table made
 * under a temporary name and moves it onto the target at Disconnect, unless it is appending to an
 * existing table.
 */
#include "exchange/export_writers.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "shell/engine_errors.h"
#include "shell/prompt_service.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/table_info.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"
#include "trv_record.h"
#include "rtl/codepage.h"
#include "rtl/strings.h"

namespace exchange {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

// ---- Conversion page ----------------------------------------------------------

namespace {
// The one conversion page shared by AccessInstance and ReleaseInstance; it stays null until
// request 1 creates it.
TConvDataPage* g_page = nullptr;

// A page still there at exit is released.
struct PageReleaser {
  // This static object is destroyed at program exit, so a page still held then is deleted; a null
  // page is a plain delete of nullptr.
  ~PageReleaser() { TConvDataPage::ReleaseInstance(); }
} g_page_releaser;

// White space as std::isspace has it.
std::string TrimUpper(const std::string& keyword) { return rtl::UpperCase(rtl::Trim(keyword, " \t\n\v\f\r")); }
}  // namespace

// Request 0 returns the current page, which may be null. Request 1 creates the page on first use
// and returns the same one afterwards. Request 2 forgets the pointer without deleting it, and any
// other request throws.
TConvDataPage* TConvDataPage::AccessInstance(int request) {
  switch (request) {
    case 0:
      return g_page;
    case 1:
      if (g_page == nullptr) g_page = new TConvDataPage;
      return g_page;
    case 2:
      // The page object is not freed here, and the releaser at exit then finds nothing to delete.
      g_page = nullptr;
      return nullptr;
    default:
      throw EExportError("Illegal request " + std::to_string(request) + " in AccessInstance");
  }
}

void TConvDataPage::ReleaseInstance() {
  // The pointer is cleared before the delete, so nothing reaches the page through AccessInstance
  // while it is being destroyed.
  TConvDataPage* page = g_page;
  g_page = nullptr;
  delete page;
}

int TConvDataPage::AddFieldInfo() {
  // The staged field is copied with its Value emptied and appended. The result is its index: the
  // third field added returns 2.
  TConvFieldInfo copy = staging_;
  copy.Value.clear();
  fields_.push_back(std::move(copy));
  return static_cast<int>(fields_.size()) - 1;
}

std::string DelimiterFromKeyword(const std::string& keyword) {
  // Keywords are matched after trimming and upper-casing. An unknown keyword comes back as that
  // upper-cased text, so "x" gives "X", and NONE gives the empty delimiter that AppendValue writes
  // unquoted.
  const std::string k = TrimUpper(keyword);
  if (k == "NONE") return "";
  if (k == "COMMA") return ",";
  if (k == "SINGLE QUOTE") return "'";
  if (k == "DOUBLE QUOTE") return "\"";
  if (k == "TAB") return "\t";
  if (k == "SPACE") return " ";
  if (k == "BAR") return "|";
  if (k == "DASH") return "-";
  if (k == "TILDE") return "~";
  return k;
}

std::string SeparatorFromKeyword(const std::string& keyword) {
  // Same table as the delimiter one but without the quote keywords, so "DOUBLE QUOTE" comes back
  // as that text itself.
  const std::string k = TrimUpper(keyword);
  if (k == "NONE") return "";
  if (k == "COMMA") return ",";
  if (k == "TAB") return "\t";
  if (k == "SPACE") return " ";
  if (k == "BAR") return "|";
  if (k == "DASH") return "-";
  if (k == "TILDE") return "~";
  return k;
}

// ---- Text writer ----------------------------------------------------------------

void TASCIIAbstractPersistenceMechanism::Connect() {
  if (OutputFileName.empty()) throw EExportError("Text File Name is missing");
  try {
    std::error_code ec;
    // The second argument is true only when overwriting is off and the file already exists.
    out_.Open(OutputFileName, !overwrite_ && fs::exists(OutputFileName, ec));
  } catch (const std::exception& e) {
    connected_ = false;
    throw EExportError("Error connecting to ASCII file " + OutputFileName + ": " + e.what());
  }
  connected_ = true;
  // Counting from 1 makes the first WriteRecord write the header and number its record 1.
  row_counter_ = 1;
}

bool TASCIIAbstractPersistenceMechanism::DeleteTarget() {
  // Success is judged by the file's absence afterwards, so a file that never existed counts as
  // deleted.
  std::error_code ec;
  fs::remove(OutputFileName, ec);
  return !fs::exists(OutputFileName, ec);
}

void TASCIIAbstractPersistenceMechanism::Disconnect() {
  // connected_ is cleared first, so a second Disconnect, or one after a failed Commit, does
  // nothing.
  if (!connected_) return;
  connected_ = false;
  try {
    out_.Commit();
  } catch (const std::exception& e) {
    throw EExportError(e.what());
  }
}

// A value between delimiters doubles the delimiter inside it (RFC 4180 for the
// double quote), so a reader finds the value's end.  A value without
// delimiters cannot hold the separator or a line break: they become blanks.
void TASCIIAbstractPersistenceMechanism::AppendValue(const std::string& bytes) {
  // With utf8_from_ set, the bytes are converted from that code page to UTF-8 before any quoting;
  // 0 passes them unchanged.
  const std::string value = utf8_from_ != 0 ? rtl::PageToUtf8(utf8_from_, bytes) : bytes;
  if (!delimiter_.empty()) {
    // With the double quote as delimiter, a"b is written as "a""b".
    line_ += rtl::AnsiQuotedStr(value, std::string_view(delimiter_));
    return;
  }
  // Only the bytes of this value are scrubbed, not the separators already in the line.
  const size_t start = line_.size();
  line_ += value;
  for (size_t i = start; i < line_.size(); ++i) {
    char& c = line_[i];
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (!separator_.empty()) {
    size_t at = start;
    while ((at = line_.find(separator_, at)) != std::string::npos) {
      // Each separator becomes as many blanks as it has characters, so the width is kept: with
      // ",", the value 1,5 becomes 1 5.
      line_.replace(at, separator_.size(), std::string(separator_.size(), ' '));
      at += separator_.size();
    }
  }
}

void TASCIIAbstractPersistenceMechanism::WriteHeader(const std::vector<TConvFieldInfo>& page) {
  try {
    // The names are joined by the chosen separator (one blank without one).
    const std::string join = separator_.empty() ? std::string(" ") : separator_;
    line_.clear();
    if (include_row_numbers_) {
      // The "#" heads the row-number column that WriteRecord puts first.
      AppendValue("#");
      line_ += join;
    }
    for (size_t i = 0; i < page.size(); ++i) {
      if (i > 0) line_ += join;
      // Names pass through AppendValue, so they are converted and delimited exactly like values.
      AppendValue(page[i].FieldName);
    }
    line_ += "\r\n";
    out_.Write(line_);
  } catch (const std::exception&) {
    throw EExportError("Error while Writing Header Record");
  }
}

void TASCIIAbstractPersistenceMechanism::WriteRecord(const std::vector<TConvFieldInfo>& page) {
  if (!connected_) throw EExportError("Error while Writing Record");
  // The header is written only before the first record, so a run that writes no records leaves no
  // header line.
  if (row_counter_ == 1 && IncludeFieldNames) WriteHeader(page);
  try {
    line_.clear();
    if (include_row_numbers_) {
      AppendValue(std::to_string(row_counter_));
      // Only after the row number does an empty separator become a blank; the fields themselves
      // are joined by separator_ as it stands.
      line_ += separator_.empty() ? std::string(" ") : separator_;
    }
    for (size_t i = 0; i < page.size(); ++i) {
      if (i > 0) line_ += separator_;
      const TConvFieldInfo& f = page[i];
      // With date style 1, a date is copied as it is, with no delimiter or conversion.
      if (f.TypeLetter == 'D' && date_style_ == 1) {
        line_ += f.Value;
      } else {
        AppendValue(f.Value);
      }
    }
    line_ += "\r\n";
    out_.Write(line_);
  } catch (const std::exception&) {
    throw EExportError("Error while Writing Record");
  }
  // The counter moves only after a whole line was written.
  ++row_counter_;
}

// ---- SYLK writer -------------------------------------------------------------------

namespace {
// The format and font records of the sheet's header, written verbatim and in this order after the
// ID record.
const char* const kSylkFormats[] = {
    "P;PGeneral", "P;P0", "P;P0.00", "P;P#,##0", "P;P#,##0.00", "P;P#,##0_);;\\(#,##0\\)",
    "P;P#,##0_);;[Red]\\(#,##0\\)", "P;P#,##0.00_);;\\(#,##0.00\\)", "P;P#,##0.00_);;[Red]\\(#,##0.00\\)",
    "P;P\"$\"#,##0_);;\\(\"$\"#,##0\\)", "P;P\"$\"#,##0_);;[Red]\\(\"$\"#,##0\\)",
    "P;P\"$\"#,##0.00_);;\\(\"$\"#,##0.00\\)", "P;P\"$\"#,##0.00_);;[Red]\\(\"$\"#,##0.00\\)", "P;P0%", "P;P0.00%",
    "P;P0.00E+00", "P;P##0.0E+0", "P;P#\\ ?/?", "P;P#\\ \?\?/\?\?", "P;Pm/d/yyyy", "P;Pd\\-mmm\\-yy", "P;Pd\\-mmm",
    "P;Pmmm\\-yy", "P;Ph:mm\\ AM/PM", "P;Ph:mm:ss\\ AM/PM", "P;Ph:mm", "P;Ph:mm:ss", "P;Pm/d/yyyy\\ h:mm",
    "P;Pmm:ss", "P;Pmm:ss.0", "P;P@", "P;P[h]:mm:ss",
    "P;P_(\"$\"* #,##0_);;_(\"$\"* \\(#,##0\\);;_(\"$\"* \"-\"_);;_(@_)",
    "P;P_(* #,##0_);;_(* \\(#,##0\\);;_(* \"-\"_);;_(@_)",
    "P;P_(\"$\"* #,##0.00_);;_(\"$\"* \\(#,##0.00\\);;_(\"$\"* \"-\"\?\?_);;_(@_)",
    "P;P_(* #,##0.00_);;_(* \\(#,##0.00\\);;_(* \"-\"\?\?_);;_(@_)", "P;FArial;M200", "P;FArial;M200",
    "P;FArial;M200", "P;FArial;M200", "P;EArial;M200", "P;EArial;M200", "P;EArial;M200", "P;EArial;M200;SB",
    "F;P0;DG0G8;M255"};

bool IsSylkNumber(const std::string& text) {
  // The whole text must be read by strtod and hold only digits, signs, points and exponent
  // letters. "1.5e3" passes, while " 12", "inf" and "0x1" fail and are written as strings.
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  for (char c : text) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'E' || c == 'e'))
      return false;
  }
  return true;
}

std::string Trim(const std::string& s) { return rtl::Trim(s, " \t"); }
}  // namespace

TSYLKAbstractPersistenceMechanism::~TSYLKAbstractPersistenceMechanism() { Abandon(); }

std::string TSYLKAbstractPersistenceMechanism::CellText(const std::string& value) {
  // The value is trimmed and cut to 255 characters. Control characters become blanks, and each ';'
  // is doubled, with the pair counted as one character, so a;b becomes a;;b.
  std::string text = Trim(value);
  std::string out;
  out.reserve(text.size());
  size_t chars = 0;
  for (size_t i = 0; i < text.size() && chars < 255; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Skipping the LF leaves the CR, which the next line turns into one blank.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // a CR LF pair is one blank
    if (c < 0x20 || c == 0x7F) c = ' ';
    out.push_back(static_cast<char>(c));
    if (c == ';') out.push_back(';');
    ++chars;
  }
  return out;
}

void TSYLKAbstractPersistenceMechanism::Connect() {
  if (OutputFileName.empty()) throw EExportError("Text File Name is missing");
  try {
    std::error_code ec;
    out_.Open(OutputFileName, !overwrite_ && fs::exists(OutputFileName, ec));
    // A spill file is reserved beside the output. An empty reserved path or a failed fopen both
    // fail the connect, and Abandon then undoes the opened output.
    spill_path_ = ReserveTempFileBeside(OutputFileName);
    spill_ = spill_path_.empty() ? nullptr : std::fopen(spill_path_.c_str(), "wb+");
    if (!spill_) throw std::runtime_error("spill");
  } catch (const std::exception&) {
    Abandon();
    throw EExportError("Error connecting to SYLK file " + OutputFileName);
  }
  connected_ = true;
  // Per-run state is reset, so a reconnect starts with a new header and row 1.
  header_written_ = footer_written_ = false;
  row_counter_ = 1;
  cells_.clear();
}

bool TSYLKAbstractPersistenceMechanism::DeleteTarget() {
  std::error_code ec;
  fs::remove(OutputFileName, ec);
  return !fs::exists(OutputFileName, ec);
}

void TSYLKAbstractPersistenceMechanism::SpillCells() {
  if (cells_.empty()) return;
  // A short write throws. Since the buffer is then not cleared, a failed spill keeps the cells in
  // memory.
  if (std::fwrite(cells_.data(), 1, cells_.size(), spill_) != cells_.size()) throw std::runtime_error("spill");
  cells_.clear();
}

void TSYLKAbstractPersistenceMechanism::WriteSylkHeader() {
  try {
    std::string text = "ID;PZEL TBX;N;E\r\n";
    for (const char* record : kSylkFormats) {
      text += record;
      text += "\r\n";
    }
    out_.Write(text);
    header_written_ = true;
  } catch (const std::exception&) {
    throw EExportError("Error while Writing Header Record");
  }
}

void TSYLKAbstractPersistenceMechanism::WriteRecord(const std::vector<TConvFieldInfo>& page) {
  if (!connected_) throw EExportError("Error while Writing Record");
  if (!header_written_) WriteSylkHeader();
  try {
    // The sheet row is the record's number shifted by row_offset_.
    const int r = row_counter_ + row_offset_;
    for (size_t i = 0; i < page.size(); ++i) {
      const TConvFieldInfo& f = page[i];
      const int c = static_cast<int>(i) + 1 + column_offset_;
      const std::string value = CellText(f.Value);
      // Before the cell, a field with decimals gets a format record for its column.
      if (f.Decimals > 0) cells_ += "F;P2;FF2G;X" + std::to_string(c) + "\r\n";
      if (i == 0 && include_row_numbers_) {
        // With row numbers, the row opens with the number in column 1, and the first field follows
        // in column 2 whatever c is.
        cells_ += "C;Y" + std::to_string(r) + ";X1;K" + std::to_string(row_counter_) + "\r\nC;X2;K";
      } else if (i == 0) {
        // Only the row's first cell carries Y; the following cells give only their column and stay
        // on that row.
        cells_ += "C;Y" + std::to_string(r) + ";X" + std::to_string(c) + ";K";
      } else {
        cells_ += "C;X" + std::to_string(c) + ";K";
      }
      // A number goes bare; anything else (an empty number too) as a string.
      if ((f.TypeLetter == 'N' || f.TypeLetter == 'F') && IsSylkNumber(value)) {
        cells_ += value;
      } else {
        cells_ += '"';
        cells_ += value;
        cells_ += '"';
      }
      cells_ += "\r\n";
    }
    // Past 1 MiB the buffered cells go to the spill file, which bounds the memory a large export
    // takes.
    if (cells_.size() > (1u << 20)) SpillCells();
  } catch (const std::exception&) {
    throw EExportError("Error while Writing Record");
  }
  ++row_counter_;
}

void TSYLKAbstractPersistenceMechanism::WriteSylkFooter(const std::vector<TConvFieldInfo>& page) {
  // Disconnect refuses a run without this footer. The footer writes the bounds, options, column
  // widths and the name row, then copies the spilled cells after them and ends with E.
  if (!connected_) throw EExportError("Error while Writing Footer Record");
  if (!header_written_) WriteSylkHeader();
  try {
    const int n = row_counter_;
    const int k = static_cast<int>(page.size()) + column_offset_;
    // The bounds count the rows and columns the sheet holds.
    const int rows = n - 1 + row_offset_;
    // With 10 rows and 3 columns this gives "B;Y10;X3;D0 0 9 2". Empty bounds are held at Y1 and
    // X1.
    std::string text = "B;Y" + std::to_string(rows < 1 ? 1 : rows) + ";X" + std::to_string(k < 1 ? 1 : k) +
                       ";D0 0 " + std::to_string(rows < 1 ? 0 : rows - 1) + " " + std::to_string(k < 1 ? 0 : k - 1) +
                       "\r\n";
    text += "O;D;V0;K47;G100 0.001\r\n";
    if (include_row_numbers_) text += "F;W1 1 5\r\n";
    for (size_t i = 0; i < page.size(); ++i) {
      const int c = static_cast<int>(i) + 1 + column_offset_;
      // A memo column is 100 wide; any other is its field width plus 4, capped at 255, so width 10
      // gives 14.
      int w = page[i].TypeLetter == 'M' ? 100 : page[i].Width + 4;
      if (w > 255) w = 255;
      text += "F;W" + std::to_string(c) + " " + std::to_string(c) + " " + std::to_string(w) + "\r\n";
    }
    if (include_field_names_) {
      text += "F;SDM8;R1\r\n";
      if (include_row_numbers_) text += "F;SDM8;C1\r\nC;Y1;X1;K\"#\"\r\n";
      for (size_t i = 0; i < page.size(); ++i) {
        const int c = static_cast<int>(i) + 1 + column_offset_;
        const std::string name = CellText(page[i].FieldName);
        if (i == 0 && !include_row_numbers_) {
          // Only the first name cell sets row 1 here; with row numbers the "#" cell has already
          // set it.
          text += "C;Y1;X" + std::to_string(c) + ";K\"" + name + "\"\r\n";
        } else {
          text += "C;X" + std::to_string(c) + ";K\"" + name + "\"\r\n";
        }
      }
    }
    out_.Write(text);
    // Cells still in memory join the spill, and the flush makes all of them visible to WriteFile,
    // which copies the spill after the header text.
    SpillCells();
    std::fflush(spill_);
    out_.WriteFile(spill_path_);
    out_.Write(std::string_view("E\r\n"));
    footer_written_ = true;
  } catch (const std::exception&) {
    throw EExportError("Error while Writing Footer Record");
  }
}

void TSYLKAbstractPersistenceMechanism::Disconnect() {
  if (!connected_) return;
  connected_ = false;
  try {
    // A run without a footer fails here and is abandoned rather than committed.
    if (!footer_written_) throw std::runtime_error("Error while Writing Footer Record");
    out_.Commit();
  } catch (const std::exception& e) {
    Abandon();
    throw EExportError(e.what());
  }
  // Success also goes through Abandon, which here only closes and removes the spill file and
  // clears the buffer.
  Abandon();  // the spill file
}

void TSYLKAbstractPersistenceMechanism::Abandon() {
  // Each resource is cleared once released, so a second call, such as the destructor's after
  // Disconnect, finds nothing left to release.
  connected_ = false;
  out_.Abandon();
  if (spill_) {
    std::fclose(spill_);
    spill_ = nullptr;
  }
  if (!spill_path_.empty()) {
    std::remove(spill_path_.c_str());
    spill_path_.clear();
  }
  cells_.clear();
}

// ---- DBF writer ------------------------------------------------------------------

struct TDBFAbstractPersistenceMechanism::TargetField {
  // Stays -1 for a target field that no page entry names; such fields are not kept in bound_.
  int page_index = -1;
  int32_t offset = 0;
  int32_t width = 0;
  int32_t decimals = 0;
  char type = 'C';
  std::string name;
  int16_t null_bit = -1;    // later FoxPro tables: set, no value
  int16_t length_bit = -1;  // V Q: set, the value is shorter than the field
  size_t index = 0;         // the field's position in the target
  bool autoincrement = false;
};

TDBFAbstractPersistenceMechanism::TDBFAbstractPersistenceMechanism() = default;

TDBFAbstractPersistenceMechanism::~TDBFAbstractPersistenceMechanism() { Abandon(); }

std::string TDBFAbstractPersistenceMechanism::TargetPath() const {
  // Without a folder, the table name alone is used, as a path relative to the working directory.
  if (folder_.empty()) return table_name_;
  return (fs::path(folder_) / table_name_).string();
}

bool TDBFAbstractPersistenceMechanism::TargetExists() const {
  std::error_code ec;
  return fs::exists(TargetPath(), ec);
}

bool TDBFAbstractPersistenceMechanism::DeleteTarget() { return shell::DeleteTableFiles(TargetPath()); }

bool TDBFAbstractPersistenceMechanism::IsConnected() const { return table_ && table_->Active(); }

namespace {
// The type a source field takes in a new table of `table_type` (`later`: a
// later FoxPro table, which holds the types of one).
void TargetType(char& type, int32_t& width, int32_t& decimals, int16_t table_type, bool later) {
  switch (type) {
    // These types exist in every table type and are kept as they are.
    case 'C': case 'N': case 'F': case 'D': case 'L': case 'M':
      return;
    case 'V': case 'Q': case 'W': case 'Y': case 'T':
      // A later FoxPro target keeps these types. Other targets map them below: Y and W by their
      // own rules, and V, Q and T to character fields.
      if (later) return;
      break;
    case 'B': case 'G': case 'P':
      // Outside this case, G and P always become memos, as does a B of width 10. Any other B falls
      // to the number rule below.
      if (later && type == 'B' && width == 8) return;  // a double
      if (width == 10 || type != 'B') {
        type = 'M';
        width = 10;
        decimals = 0;
        return;
      }
      break;
    case 'I': case '+':
      // FoxPro, table type 2, gets a 4-byte integer. Other targets get N(11), wide enough for
      // -2147483648.
      if (table_type == 2) {
        type = 'I';
        width = 4;
        decimals = 0;
        return;
      }
      type = 'N';
      width = 11;
      decimals = 0;
      return;
    default:
      break;
  }
  // Y, B(8), O: numbers; W: a memo; T, @ and other letters: their text.
  if (type == 'Y' || type == 'B' || type == 'O') {
    // Y keeps 4 decimals; B and O keep their own decimals, or 4 when they have none.
    decimals = type == 'Y' ? 4 : (decimals > 0 ? decimals : 4);
    type = 'N';
    width = 20;
    return;
  }
  if (type == 'W') {
    type = 'M';
    width = 10;
    decimals = 0;
    return;
  }
  // T and @ become 19 characters, the length of "yyyy-mm-dd hh:mm:ss". Other letters keep a width
  // from 1 to 254, and any other width becomes 254.
  width = type == 'T' || type == '@' ? 19 : (width > 0 && width <= 254 ? width : 254);
  type = 'C';
  decimals = 0;
}
}  // namespace

void TDBFAbstractPersistenceMechanism::CreateTarget(const std::string& path) {
  tableaccess::TTableInfo info;
  info.TableFileName = path;
  info.TableType = table_type_;
  info.CodePage = code_page_;
  // The later FoxPro layout is used only for a FoxPro target with a later source.
  info.LaterFox = !later_source_.empty() && table_type_ == tableaccess::kTypeFoxPro;
  for (const TDbfFieldInfo& f : fields_) {
    char type = f.TypeLetter;
    int32_t width = f.Width, decimals = f.Decimals;
    TargetType(type, width, decimals, table_type_, info.LaterFox);
    tableaccess::AddFieldDef(info, f.FieldName, type, 'T', decimals, width);
    tableaccess::TFieldDesc& d = info.Fields.back();
    if (info.LaterFox) {
      d.Nullable = f.Nullable;
      // Autoincrement survives only when the mapped type is still I.
      d.AutoIncrement = f.AutoIncrement && type == 'I';
      d.NextValue = f.NextValue;
      d.Step = f.Step;
      if (type == 'M' || type == 'W') d.Width = 4;  // memo references of 4 bytes
    }
  }
  if (!shell::CreateTableFromInfo(info, path)) throw std::runtime_error("create");
  // A later FoxPro target also gets CopyLaterFoxArea from the later source after creation.
  if (info.LaterFox) shell::CopyLaterFoxArea(later_source_, path);
}

void TDBFAbstractPersistenceMechanism::Connect() {
  const std::string target = TargetPath();
  try {
    table_ = std::make_unique<TZorvanTable>();
    // When overwriting is off and the target exists, records are appended to it directly.
    // Otherwise a new table is created under a reserved name in the target's folder.
    appending_ = !overwrite_ && TargetExists();
    if (appending_) {
      work_path_ = target;
    } else {
      // A new table is made under a fresh name and put in place at the end.
      std::string folder = fs::path(target).has_parent_path() ? fs::path(target).parent_path().string() : ".";
      // The trailing '/' makes the folder ready for the reserved file name to be joined to it.
      if (folder.back() != '/') folder += '/';
      work_path_ = shell::ReserveTempTablePath(folder, "EXP");
      if (work_path_.empty()) throw std::runtime_error("temp");
      CreateTarget(work_path_);
    }
    table_->SetTableType(tableaccess::TableTypeOfCode(table_type_));
    table_->SetTableName(work_path_);
    // The type is read from the header after it is set, so an appended table of another type is
    // opened as what it is.
    tableaccess::DetectTableTypeFromHeader(*table_);
    table_->SetExclusive(true);
    table_->Open();
    table_->SetSpeedMode(true);
  } catch (const std::exception&) {
    Abandon();
    throw EExportError("Error connecting to Table " + target);
  }
  // Emptying bound_ makes the first WriteRecord bind the fields.
  bound_.clear();
}

void TDBFAbstractPersistenceMechanism::BindFields(const std::vector<TConvFieldInfo>& page) {
  // Builds the blank record: blanks, with zeros in the binary and 4-byte memo-reference fields and
  // in the null-flag area. Each target field is then bound to the first page entry whose
  // upper-cased name equals it.
  bound_.clear();
  highest_.clear();
  null_flags_ = table_->NullFlagsOffset();
  blank_.assign(static_cast<size_t>(table_->RecSize()), ' ');
  for (const tableaccess::TFieldInfo& info : table_->FieldInfos()) {
    const bool memo_reference = info.Width == 4 && (info.Type == 'M' || info.Type == 'W' || info.Type == 'G' ||
                                                    info.Type == 'P' || info.Type == 'B');
    if ((trv::fields::IsBinaryType(info.Type, info.Width) || memo_reference) && info.RawOffset >= 0 &&
        static_cast<size_t>(info.RawOffset + info.Width) <= blank_.size())
      std::memset(blank_.data() + info.RawOffset, 0, static_cast<size_t>(info.Width));
  }
  // The null-flag area runs from its offset to the end of the record, and it is zeroed as a whole.
  if (null_flags_ >= 0 && static_cast<size_t>(null_flags_) <= blank_.size())
    std::memset(blank_.data() + null_flags_, 0, blank_.size() - static_cast<size_t>(null_flags_));
  // The autoincrement fields of a new target keep the values written to them.
  std::map<std::string, bool> numbered;
  // Only a new table made from a later source counts its autoincrement fields, by upper-cased
  // name.
  if (!appending_) {
    for (const TDbfFieldInfo& f : fields_) {
      std::string upper = rtl::UpperCase(f.FieldName);
      if (f.AutoIncrement && !later_source_.empty()) numbered[upper] = true;
    }
  }
  size_t index = 0;
  for (const tableaccess::TFieldInfo& info : table_->FieldInfos()) {
    TargetField t;
    t.offset = info.RawOffset;
    t.width = info.Width;
    t.decimals = info.Decimals;
    t.type = info.Type;
    t.name = info.Name;
    t.null_bit = info.NullBit;
    t.length_bit = info.LengthBit;
    t.index = index++;
    t.autoincrement = info.Type == 'I' && numbered.count(info.Name) > 0;
    for (size_t i = 0; i < page.size(); ++i) {
      std::string upper = page[i].FieldName;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper == info.Name) {
        t.page_index = static_cast<int>(i);
        break;
      }
    }
    if (t.page_index >= 0) bound_.push_back(t);
  }
}

namespace {
// True when a number text can be stored as it stands: an optional minus,
// digits and, with decimals, a point and exactly that many digits, within the
// field's width.
bool FitsAsStored(const std::string& v, int32_t width, int32_t decimals) {
  // The caller passes a non-empty text. With width 8 and 2 decimals, "-12.50" is stored as it is,
  // while "12.5" fails and goes to PutNumber.
  if (static_cast<int32_t>(v.size()) > width) return false;
  size_t i = v[0] == '-' ? 1 : 0;
  size_t digits = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (decimals == 0) return i == v.size();
  if (i >= v.size() || v[i] != '.') return false;
  ++i;
  size_t fraction = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++fraction;
  return i == v.size() && fraction == static_cast<size_t>(decimals);
}

// The Julian day of a date value: "yyyymmdd", month/day/year or
// year-month-day; 0 for no date or a day the calendar does not have.
int32_t DateValue(const std::string& value) {
  // An 8-digit text is read directly. The slash form is month/day/year and the dash form
  // year-month-day, and both require a year of at least 100, so two-digit years give 0.
  std::string v = Trim(value);
  if (v.size() == 8 && trv::fields::IsDateDigits(v)) return trv::fields::ReadDate(v);
  int m = 0, d = 0, y = 0;
  if (std::sscanf(v.c_str(), "%d/%d/%d", &m, &d, &y) == 3 && y >= 100) return trv::fields::JulianOfYmd(y, m, d);
  if (std::sscanf(v.c_str(), "%d-%d-%d", &y, &m, &d) == 3 && y >= 100) return trv::fields::JulianOfYmd(y, m, d);
  return 0;
}

bool HasDigit(const std::string& v) {
  return std::any_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

void TDBFAbstractPersistenceMechanism::WriteRecord(const std::vector<TConvFieldInfo>& page) {
  if (!IsConnected()) throw EExportError("Error while Writing Record");
  // A write the engine refuses (a full disk) is told once, in the export's
  // own message with the engine's reason, not first in the engine's box.
  shell::TEngineErrorWatch quiet(/*quiet=*/true);
  try {
    // Binding happens on the first record, and each record then starts from a copy of the blank
    // record.
    if (bound_.empty()) BindFields(page);
    raw_ = blank_;
    const int flags_width = null_flags_ >= 0 ? static_cast<int>(raw_.size()) - null_flags_ : 0;
    char* flags = null_flags_ >= 0 ? raw_.data() + null_flags_ : nullptr;
    std::vector<const TargetField*> memos;
    bool keep_numbers = false;
    for (const TargetField& t : bound_) {
      const std::string& value = page[t.page_index].Value;
      char* p = raw_.data() + t.offset;
      // The null bit is set only when the page value is null and the table has a flag area and a
      // bit for this field; the value bytes stay blank.
      if (page[t.page_index].Null && flags != nullptr && t.null_bit >= 0) {
        // No value stays no value; V and Q keep their blank bytes.
        trv::fields::PutFlagBit(flags, flags_width, t.null_bit, true);
        continue;
      }
      switch (t.type) {
        case 'C': {
          // The text is cut to the field width, and a shorter value keeps blanks after it.
          size_t n = std::min<size_t>(value.size(), static_cast<size_t>(t.width));
          std::memcpy(p, value.data(), n);
          break;
        }
        case 'N': case 'F': {
          std::string v = Trim(value);
          if (v.empty()) break;
          if (FitsAsStored(v, t.width, t.decimals)) {
            // The text is right-aligned in the field: "42" in a width of 5 becomes "   42".
            std::memcpy(p + (t.width - static_cast<int32_t>(v.size())), v.data(), v.size());
            break;
          }
          if (!HasDigit(v)) break;  // not a number: the field stays blank
          const double number = trv::fields::ReadNumber(v);
          // Text that cannot be put in the field's width and decimals fails the whole record, with
          // the field's name in the message.
          if (!trv::fields::PutNumber(p, t.width, t.decimals, number))
            throw EExportError("Value of field " + t.name + " does not fit: " + v);
          break;
        }
        case 'D': {
          // An empty or unreadable date gives 0 from DateValue.
          if (t.width == 8) trv::fields::PutDate(p, DateValue(value));
          break;
        }
        case 'L': {
          std::string v = Trim(value);
          // ".T." becomes "T.", and only its first character is read.
          if (!v.empty() && v.front() == '.') v.erase(0, 1);
          trv::fields::PutLogical(p, v.empty() ? trv::fields::Logical::kNone : trv::fields::ReadLogical(v[0]));
          break;
        }
        case 'I': {
          std::string v = Trim(value);
          // Text that strtol cannot read stores 0.
          const int32_t number = static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 10));
          trv::fields::PutInt32(p, number);
          if (t.autoincrement) {
            keep_numbers = true;
            // The highest value is tracked per target index. It starts at INT64_MIN, so the first
            // value always replaces it.
            int64_t& top = highest_.try_emplace(t.index, INT64_MIN).first->second;
            top = std::max<int64_t>(top, number);
          }
          break;
        }
        case 'V': case 'Q': {
          // PutVarBytes reports a value shorter than the field, and the length bit records that. Q
          // pads with NUL and V with blanks.
          const bool short_value = trv::fields::PutVarBytes(p, t.width, value, t.type == 'Q' ? '\0' : ' ');
          if (flags != nullptr) trv::fields::PutFlagBit(flags, flags_width, t.length_bit, short_value);
          break;
        }
        case 'Y': {
          const std::string v = Trim(value);
          if (!v.empty() && HasDigit(v)) trv::fields::PutCurrency(p, trv::fields::ReadNumber(v));
          break;
        }
        case 'T': {
          // "yyyy-mm-dd hh:mm:ss", as the exports read it.
          int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
          // At least the date part must be read, and missing time parts stay 0. 01:02:03 gives
          // 3723000 milliseconds.
          if (std::sscanf(Trim(value).c_str(), "%d-%d-%d %d:%d:%d", &y, &m, &d, &hh, &mm, &ss) >= 3) {
            const int32_t day = trv::fields::JulianOfYmd(y, m, d);
            if (day != 0) trv::fields::PutDateTime(p, day, ((hh * 60 + mm) * 60 + ss) * 1000);
          }
          break;
        }
        case 'B':
          if (t.width == 8) {  // a double
            const std::string v = Trim(value);
            if (!v.empty() && HasDigit(v)) trv::fields::PutDouble(p, trv::fields::ReadNumber(v));
            break;
          }
          [[fallthrough]];
        case 'M': case 'G': case 'P': case 'W':
          // Only non-empty memo values are queued, for after the record exists; an empty memo
          // keeps its blank reference.
          if (!value.empty()) memos.push_back(&t);
          break;
        default:
          break;
      }
    }
    if (keep_numbers) {
      // The append numbers the record; the source's number replaces it.
      table_->Append();
      table_->PutRecord(raw_);
    } else {
      AppendRaw();
    }
    // Blobs are put only after the append, so they go into the new record.
    for (const TargetField* t : memos) {
      const std::string& value = page[t->page_index].Value;
      table_->PutBlob(t->name, value.data(), static_cast<int32_t>(value.size()));
    }
    // An engine failure that raised no exception still fails the record here.
    if (quiet.Failed()) throw EExportError("Error while Writing Record: " + quiet.Text());
  } catch (const EExportError&) {
    throw;
  } catch (const std::exception& e) {
    // The exception's own text is kept when it already holds the engine's message, or when there
    // is none; otherwise the engine's text is used.
    const std::string message = quiet.Message();
    const std::string what = shell::WithLineFeeds(e.what());
    throw EExportError("Error while Writing Record: " +
                       (message.empty() || what.find(message) != std::string::npos ? what : quiet.Text()));
  }
}

// Appends raw_ as a new record: in one engine call for a local table of the
// default session (checked like every write), else through the table.
void TDBFAbstractPersistenceMechanism::AppendRaw() {
  // The single-call path needs both entry points, local access and the default session; otherwise
  // the record goes through the table.
  const auto& e = tableaccess::TRV();
  if (e.tq_AppendEx == nullptr || e.tq_Select == nullptr || table_->AccessMethod() != tableaccess::amLocal ||
      table_->EngineSession() != nullptr) {
    table_->Append();
    table_->PutRecord(raw_);
    return;
  }
  // Session 0 and then the table's work area are selected so the append lands in this table.
  if (e.tq_SessionSelect) e.tq_SessionSelect(0);
  e.tq_Select(table_->WorkArea());
  e.tq_AppendEx(raw_.data());
  const std::string error = tableaccess::LocalEngine().LastCallError();
  if (!error.empty()) throw EExportError(error);
}

void TDBFAbstractPersistenceMechanism::Disconnect() {
  // Closes the table. For a new table it then writes the next autoincrement values and puts the
  // table on the target, replacing an existing target or renaming onto a free name. An appended
  // table is left where it is.
  if (!table_) return;
  const std::string target = TargetPath();
  try {
    table_->Close();
    table_.reset();
    if (!appending_) {
      // The autoincrement fields go on above the values they hold, from the
      // source's next value at least.
      for (const auto& [index, top] : highest_) {
        // highest_ is keyed by target position, and fields_ is looked up at that same position.
        const TDbfFieldInfo* f = index < fields_.size() ? &fields_[index] : nullptr;
        if (f == nullptr || top == INT64_MIN) continue;
        // With 57 as the highest value, a step of 1 and a source next value of 10, the next value
        // is 58. The step is held between 1 and 255.
        const int64_t next = std::max<int64_t>(f->NextValue, top + std::clamp(f->Step, 1, 255));
        if (!shell::PutAutoIncrementNext(work_path_, index, next)) throw EExportError("cannot write the next value of " + f->FieldName);
      }
      std::error_code ec;
      std::string error;
      if (fs::exists(target, ec)) {
        if (!shell::ReplaceTableFiles(work_path_, target, error)) throw EExportError(error);
      } else if (!shell::RenameTableFiles(work_path_, target)) {
        throw EExportError("cannot rename the new table to " + target);
      }
    }
    // Clearing the path keeps a later Abandon from deleting the finished table.
    work_path_.clear();
  } catch (const EExportError&) {
    // Any failure deletes the work table through Abandon before the error goes on.
    Abandon();
    throw;
  } catch (const std::exception& e) {
    Abandon();
    throw EExportError(e.what());
  }
}

void TDBFAbstractPersistenceMechanism::Abandon() {
  if (table_) {
    try {
      table_->Close();
    } catch (...) {
      // Only closing after a failure that the export's result already reports.
    }
    table_.reset();
  }
  // When appending, work_path_ is the target itself, so only a table this writer created is
  // deleted.
  if (!appending_ && !work_path_.empty()) shell::DeleteTableFiles(work_path_);
  work_path_.clear();
}

}  // namespace exchange
