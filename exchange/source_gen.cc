/*
 * Generates source text that recreates and accesses the open table, either as a Basic module
 * (format 1) or as a Pascal unit (any other format). GatherContext snapshots the table's name,
 * type, fields, indexes and the current date into a TGenContext. Generate passes that context to
 * one generator, whose helpers emit every line through TSourceText::EmitLine. Lines carry caret
 * marks, a caret and one of b, g, k, n, r before a word; EmitLine removes them and records each
 * marked word's offset, length and letter in the final text. SaveSourceText writes the joined text
 * through TOutputFile, so the file appears only when complete.
 */
#include "exchange/source_gen.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <set>

#include "exchange/output_file.h"
#include "shell/index_tags.h"
#include "shell/small_routines.h"
#include "tableaccess/table_info.h"
#include "tableaccess/zorvan_table.h"
#include "trv_field_types.h"

namespace exchange {

namespace fs = std::filesystem;
using tableaccess::TZorvanTable;

// ---- Mark-up ------------------------------------------------------------------

namespace {
// Only these letters count as marks; a caret before any other character stays in the text.
bool IsMark(char c) { return c == 'b' || c == 'g' || c == 'k' || c == 'n' || c == 'r'; }
// Characters that end a marked word; '.', ':', '[' and '=' do not, so they stay inside it.
bool EndsWord(char c) {
  return c == ' ' || c == '"' || c == '\'' || c == '(' || c == ')' || c == ',' || c == ';';
}
}  // namespace

void TSourceText::EmitLine(const std::string& marked) {
  // Marks are removed from a copy; after each erase the search restarts at the caret's index,
  // because the next character now sits there.
  std::string line = marked;
  size_t from = 0;
  while (true) {
    size_t caret = line.find('^', from);
    // A caret in the last position has no letter after it and stays as text.
    if (caret == std::string::npos || caret + 1 >= line.size()) break;
    const char mark = line[caret + 1];
    if (!IsMark(mark)) {
      // A caret followed by a non-mark character is kept, and the search resumes after it.
      from = caret + 1;
      continue;
    }
    // The word runs from after the letter to the next word-ending character or the end of the
    // line.
    size_t end = caret + 2;
    while (end < line.size() && !EndsWord(line[end])) ++end;
    const size_t length = end - (caret + 2);
    line.erase(caret, 2);
    // Offsets are into the whole text: position_ counts all earlier lines, and caret is the index
    // in this line with earlier marks already removed. E.g. a first line "^nbegin" becomes "begin"
    // with word (0, 5, 'n'). A mark directly before a word-ending character is erased but records
    // nothing.
    if (length > 0) words_.push_back({position_ + caret, length, mark});
    from = caret;
  }
  // Adds two for the CR LF pair that Text puts after every line, so offsets match the joined text;
  // after "begin" position_ is 7.
  position_ += line.size() + 2;
  lines_.push_back(std::move(line));
}

std::string TSourceText::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// ---- Context ----------------------------------------------------------------------

TGenContext GatherContext(TZorvanTable& table) {
  TGenContext c;
  std::string name = fs::path(table.GetFullFileName()).filename().string();
  // The table name is the file name up to its first dot, upper-cased and cut to 50 characters;
  // e.g. "/data/people.dbf" gives "PEOPLE".
  name = name.substr(0, name.find('.'));
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  c.Table = name.substr(0, 50);
  c.TableType = tableaccess::TableTypeCode(table.TableType());
  // Any type code outside 1..3 is treated as 2, the same fallback as the import list.
  if (c.TableType < 1 || c.TableType > 3) c.TableType = 2;
  for (const tableaccess::TFieldInfo& info : table.FieldInfos()) c.Fields.push_back({info.Name, info.Type, info.Width, info.Decimals});
  tableaccess::TIndexTagList list;
  // A failed index listing leaves Indexes empty rather than failing the gathering.
  if (shell::CollectIndexList(table, list)) {
    for (const tableaccess::TIndexRec& rec : list) {
      TGenIndex index;
      // A tag keeps its name as listed; a separate index file is reduced to its file name without
      // folders.
      index.Name = rec.IsTag ? rec.IndexFile : fs::path(rec.IndexFile).filename().string();
      index.Key = rec.KeyExpr;
      index.Condition = rec.Condition;
      index.Unique = rec.Unique != 0;
      index.Descending = rec.Descending != 0;
      index.IsTag = rec.IsTag != 0;
      c.Indexes.push_back(index);
    }
  }
  std::time_t now = std::time(nullptr);
  char buf[32];
  // Local date as month/day/year, written into the header.
  std::strftime(buf, sizeof buf, "%m/%d/%Y", std::localtime(&now));
  c.Date = buf;
  return c;
}

// Any format other than 1 names the Pascal code base, as Generate does.
std::string CodeBaseText(int format) { return format == 1 ? "Visual Basic and Vireo" : "Delphi and Zorvan"; }

// Codes 1 and 3 get their own engine constants; anything else, 2 included, gets the third.
std::string EngineTypeConstant(int table_type) {
  switch (table_type) {
    case 1: return "TRVNTX";
    case 3: return "TRVQTX";
    default: return "TRVFOX";
  }
}

namespace {
// Reserved words of each target language in upper case; IdentifierFor checks an upper-cased
// identifier against them.
const std::set<std::string> kPascalWords = {
    "AND", "ARRAY", "AS", "ASM", "BEGIN", "CASE", "CLASS", "CONST", "CONSTRUCTOR", "DESTRUCTOR", "DISPINTERFACE",
    "DIV", "DO", "DOWNTO", "ELSE", "END", "EXCEPT", "EXPORTS", "FILE", "FINALIZATION", "FINALLY", "FOR", "FUNCTION",
    "GOTO", "IF", "IMPLEMENTATION", "IN", "INHERITED", "INITIALIZATION", "INLINE", "INTERFACE", "IS", "LABEL",
    "LIBRARY", "MOD", "NIL", "NOT", "OBJECT", "OF", "OPERATOR", "OR", "OUT", "PACKED", "PROCEDURE", "PROGRAM",
    "PROPERTY", "RAISE", "RECORD", "REPEAT", "RESOURCESTRING", "SET", "SHL", "SHR", "STRING", "THEN", "THREADVAR",
    "TO", "TRY", "TYPE", "UNIT", "UNTIL", "USES", "VAR", "WHILE", "WITH", "XOR", "SELF", "RESULT", "ON", "ABSOLUTE",
    "REINTRODUCE", "OVERRIDE", "VIRTUAL", "GENERIC", "SPECIALIZE"};
const std::set<std::string> kBasicWords = {
    "AND", "AS", "BOOLEAN", "BYREF", "BYTE", "BYVAL", "CALL", "CASE", "CONST", "CURRENCY", "DATE", "DECLARE",
    "DIM", "DO", "DOUBLE", "EACH", "ELSE", "ELSEIF", "END", "ENUM", "EQV", "ERASE", "ERROR", "EVENT", "EXIT",
    "FALSE", "FOR", "FUNCTION", "GET", "GLOBAL", "GOSUB", "GOTO", "IF", "IMP", "IN", "INTEGER", "IS", "LET", "LIKE",
    "LONG", "LOOP", "LSET", "ME", "MOD", "NEW", "NEXT", "NOT", "NOTHING", "NULL", "ON", "OPTION", "OPTIONAL", "OR",
    "PRIVATE", "PROPERTY", "PUBLIC", "REDIM", "REM", "RESUME", "RETURN", "RSET", "SELECT", "SET", "SINGLE", "STATIC",
    "STEP", "STOP", "STRING", "SUB", "THEN", "TO", "TRUE", "TYPE", "UNTIL", "VARIANT", "WEND", "WHILE", "WITH", "XOR",
    "OPEN", "CLOSE", "PUT", "INPUT", "PRINT", "LINE", "RANDOMIZE", "WRITE", "SEEK", "LOCK", "UNLOCK"};
}  // namespace

std::string IdentifierFor(const std::string& name, int format) {
  std::string id;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Only ASCII letters, digits and '_' survive; every other byte becomes '_', so a two-byte
    // character gives two underscores.
    id += (std::isalnum(u) && u < 0x80) || c == '_' ? c : '_';
  }
  // An empty or digit-led result gets a leading F; e.g. "2nd-name" becomes "2nd_name" and then
  // "F2nd_name".
  if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id = "F" + id;
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A reserved word of the chosen language, in any case, gains a trailing '_'. E.g. "Date" becomes
  // "Date_" for Basic but stays as it is for Pascal, and "begin" becomes "begin_" for Pascal.
  if ((format == 1 ? kBasicWords : kPascalWords).count(upper)) id += "_";
  return id;
}

// ---- Shared pieces -------------------------------------------------------------------

namespace {

// Space padding; the widths used below count any mark characters inside the padded text.
std::string PadR(const std::string& s, long long w) { return shell::PadRightWith(s, w, ' '); }
std::string PadL(const std::string& s, long long w) { return shell::PadLeftWith(s, w, ' '); }

// The language's comment lead followed by 71 '=' characters.
std::string Rule(const std::string& lead) { return lead + std::string(71, '='); }

// Called with '"' so names and expressions can sit inside single-quoted Pascal literals; e.g.
// UPPER(NAME)+'X' becomes UPPER(NAME)+"X".
std::string Apostrophes(const std::string& s, char with) {
  std::string out = s;
  std::replace(out.begin(), out.end(), '\'', with);
  return out;
}

// A Basic string literal's inside: quotes doubled.
std::string BasicText(const std::string& s) {
  // E.g. a"b becomes a""b, which a Basic string literal reads back as a"b.
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

// The kinds the record type declares.
enum class Kind { Text, ShortText, Date, Memo, Blob, Integer, Float, Currency, Boolean };

Kind KindOf(const TGenField& f) {
  using trv::fields::SourceKind;
  // A null from the field type table is treated as text.
  const trv::fields::FieldType* type = trv::fields::FieldTypeOf(f.Type, f.Width);
  switch (type != nullptr ? type->source : SourceKind::kText) {
    // Strings up to 255 characters become ShortText and longer ones Text; only ShortText is
    // declared with a length in the Pascal record.
    case SourceKind::kString: return f.Width <= 255 ? Kind::ShortText : Kind::Text;
    case SourceKind::kDate: return Kind::Date;
    case SourceKind::kMemo: return Kind::Memo;
    case SourceKind::kBlob: return Kind::Blob;
    // Numbers without decimals and at most 9 wide become Integer, all others Float; e.g. width 9
    // with 0 decimals is Integer, while width 10 or 2 decimals gives Float.
    case SourceKind::kNumber: return f.Decimals == 0 && f.Width <= 9 ? Kind::Integer : Kind::Float;
    case SourceKind::kFloat: return Kind::Float;
    case SourceKind::kInteger: return Kind::Integer;
    case SourceKind::kCurrency: return Kind::Currency;
    case SourceKind::kBoolean: return Kind::Boolean;
    default: return Kind::Text;
  }
}

// The letter written in creation lines (B and P as M).
char CreateLetter(const TGenField& f) {
  // Falls back to the field's own type letter when the type table has no entry.
  const trv::fields::FieldType* type = trv::fields::FieldTypeOf(f.Type, f.Width);
  return type != nullptr ? type->source_letter : f.Type;
}

// Derived names shared by every generated routine, built once by MakeNames.
struct Names {
  std::string table, unit, module, prec, trec, lead;
};

void Banner(TSourceText& out, const Names& n, const std::string& name, const std::vector<std::string>& description,
            bool pro) {
  // The pro flag adds the GENERATED line between the description and the closing rule.
  out.EmitLine(Rule(n.lead));
  out.EmitLine(n.lead + "FUNCTION    : " + name);
  for (const std::string& d : description) out.EmitLine(d);
  if (pro) out.EmitLine(n.lead + "GENERATED   : by Tabulix PRO");
  out.EmitLine(Rule(n.lead));
}

void Header(TSourceText& out, const Names& n, const TGenContext& c, const std::string& kind_line, int format) {
  // Opens the output with a rule-framed block naming the unit or module, table, code base and
  // date.
  out.EmitLine(Rule(n.lead));
  out.EmitLine(kind_line);
  out.EmitLine(n.lead + "DESCRIPTION : Code generated for dbf table " + n.table + ".dbf");
  out.EmitLine(n.lead + "GENERATED   : by Tabulix PRO");
  out.EmitLine(n.lead + "CODE BASE   : " + CodeBaseText(format));
  out.EmitLine(n.lead + "DATE        : " + c.Date);
  out.EmitLine(Rule(n.lead));
}

Names MakeNames(const TGenContext& c, int format) {
  Names n;
  // All names come from the table identifier; e.g. "PEOPLE" gives unit uTBX_PEOPLE, module
  // TBX_PEOPLE and record types PPEOPLERecord and TPEOPLERecord.
  n.table = IdentifierFor(c.Table, format);
  n.unit = "uTBX_" + n.table;
  n.module = "TBX_" + n.table;
  n.prec = "P" + n.table + "Record";
  n.trec = "T" + n.table + "Record";
  // In Basic the quote itself ends the first marked word, so only the text after the second mark
  // is recorded; in Pascal "//" is recorded as a word too.
  n.lead = format == 1 ? "^g' ^g" : "^g// ^g";
  return n;
}

}  // namespace

// ---- The Pascal unit ---------------------------------------------------------------

namespace {

// The unit's interface part: the record type and the declarations.
void PascalInterface(const TGenContext& c, const Names& n, TSourceText& out) {
  // Writes the unit heading, uses clause, pointer and record types and function declarations,
  // stopping at implementation, which the routines below fill.
  out.EmitLine("^nunit " + n.unit + ";");
  out.EmitLine("");
  out.EmitLine("^ninterface");
  out.EmitLine("");
  out.EmitLine("^nuses");
  out.EmitLine("   Dialogs,ZorDSet,uTBX_Common;");
  out.EmitLine("");
  out.EmitLine("^ntype");
  // The caret before the record type is followed by T, not a mark letter, so EmitLine leaves it
  // and it forms the pointer type.
  out.EmitLine("  " + n.prec + " = ^" + n.trec + "; ^g// ^gPointer ^gto ^gthe ^gRecord ^gStructure ^gbelow");
  out.EmitLine("  " + n.trec + " = ^nrecord");
  for (const TGenField& f : c.Fields) {
    const std::string id = IdentifierFor(f.Name, 0);
    std::string type;
    switch (KindOf(f)) {
      // Each field's type follows its kind; only short strings carry their width, e.g. a 30-wide
      // string becomes string[30].
      case Kind::ShortText: type = "^nstring[^b" + std::to_string(f.Width) + "];"; break;
      case Kind::Text: type = "^nstring;"; break;
      case Kind::Date: type = "TDateTime;"; break;
      case Kind::Memo: type = "^nstring;  ^g// ^gMemo"; break;
      case Kind::Blob: type = "^nstring;  ^g// ^gBlob"; break;
      case Kind::Integer: type = "integer;"; break;
      case Kind::Float: type = "double;"; break;
      case Kind::Currency: type = "currency;"; break;
      case Kind::Boolean: type = "boolean;"; break;
    }
    // Identifier and colon are padded to 18 columns so the types line up.
    out.EmitLine(PadR("    " + id + ": ", 18) + type);
  }
  out.EmitLine("  ^nend;");
  out.EmitLine("");
  out.EmitLine("");
  out.EmitLine("^g// ^gFunction ^gand ^gProcedure ^gdeclarations");
  out.EmitLine("^nfunction  New" + n.table + "Table( DBFFileName: ^nstring ): ^nboolean;");
  out.EmitLine("^nfunction  New" + n.table + "Indexes( ^nvar ZrDS: TZorvanTable ): ^nboolean;");
  out.EmitLine("^nfunction  Update" + n.table + "Table( ^nvar ZrDS: TZorvanTable ): ^nboolean;");
  out.EmitLine("^nfunction  Fill" + n.table + "Record( ZrDs: TZorvanTable; PRec: " + n.prec + "): ^nboolean;");
  out.EmitLine("^nfunction Get" + n.table + "IndexList: ^nboolean;");
  out.EmitLine("");
  out.EmitLine("");
  out.EmitLine("^nimplementation");
  out.EmitLine("");
  out.EmitLine("");
}

// New TABLE Table: the function that creates the table's structure.
void PascalNewTable(const TGenContext& c, const Names& n, TSourceText& out) {
  const std::string& L = n.lead;
  Banner(out, n, "New" + n.table + "Table", {L + "DESCRIPTION : Code to generate structure for dbf table " + n.table + ".dbf"}, true);
  out.EmitLine("^nfunction New" + n.table + "Table( DBFFileName: ^nstring ): ^nboolean;");
  out.EmitLine("^nvar");
  out.EmitLine("  ZrDS: TZorvanTable;");
  out.EmitLine("^nbegin");
  out.EmitLine("  ^ntry");
  out.EmitLine("    ZrDS := TZorvanTable.Create(nil);");
  out.EmitLine("    ^nwith ZrDS ^ndo");
  out.EmitLine("    ^nbegin");
  // The generated CreateNew takes the engine type constant and the field count; one CreateField
  // per field follows.
  out.EmitLine("      ^nif ^nnot CreateNew( DBFFileName," + EngineTypeConstant(c.TableType) + ",^b" +
               std::to_string(c.Fields.size()) + " ) ^nthen");
  out.EmitLine("        Result := false");
  out.EmitLine("      ^nelse");
  out.EmitLine("      ^nbegin");
  for (const TGenField& f : c.Fields) {
    std::string upper = f.Name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Names are upper-cased and quoted. The pad widths 14, 7 and 4 count the two mark characters
    // that EmitLine removes afterwards, so the visible columns are two narrower.
    out.EmitLine("        CreateField( " + PadR("'^r" + upper + "'", 14) + ",'^r" + std::string(1, CreateLetter(f)) + "'," +
                 PadL("^b" + std::to_string(f.Width), 7) + "," + PadL("^b" + std::to_string(f.Decimals), 4) + ");  ^g// ");
  }
  out.EmitLine("        Result := CreateExec;");
  out.EmitLine("      ^nend; ^g// ^gif ^gCreateNew");
  out.EmitLine("    ^nend;   ^g// ^gwith ^gZrDs");
  out.EmitLine("  ^nfinally");
  out.EmitLine("    ZrDs.Free;");
  out.EmitLine("  ^nend;     ^g// ^gtry..finally");
  out.EmitLine("^nend;");
  out.EmitLine("");
  out.EmitLine("");
}

// Get TABLE IndexList: the list of the table's index tags.
void PascalIndexList(const TGenContext& c, const Names& n, TSourceText& out) {
  const std::string& L = n.lead;
  Banner(out, n, "Get" + n.table + "IndexList", {L + "DESCRIPTION : Code to get the list of indexes for dbf table " + n.table + ".dbf"}, false);
  out.EmitLine("^nfunction Get" + n.table + "IndexList: ^nboolean;");
  out.EmitLine("^nvar");
  out.EmitLine("  I: integer;");
  out.EmitLine("^nbegin");
  // Without indexes the generated list is simply emptied.
  if (c.Indexes.empty()) {
    out.EmitLine("");
    out.EmitLine("    SetLength( IndexTagList, 0 );");
  } else {
    // The generated loop grows the list one entry at a time and fills entry I-1 in case branch I,
    // so index i appears as label i+1 and slot i.
    out.EmitLine("  ^nfor I := 1 to " + std::to_string(c.Indexes.size()) + " ^ndo");
    out.EmitLine("  ^nbegin");
    out.EmitLine("");
    out.EmitLine("    SetLength( IndexTagList, I );");
    out.EmitLine("    IndexTagList[I-1].TagNo := I;");
    out.EmitLine("");
    out.EmitLine("    case I of");
    out.EmitLine("");
    for (size_t i = 0; i < c.Indexes.size(); ++i) {
      const TGenIndex& x = c.Indexes[i];
      const std::string k = "              IndexTagList[" + std::to_string(i) + "]";
      out.EmitLine("        " + std::to_string(i + 1) + ":  ^nbegin");
      // Single quotes become double quotes so they cannot end the Pascal literal.
      out.EmitLine(k + ".TagName  := '^r" + Apostrophes(x.Name, '"') + "';");
      out.EmitLine(k + ".KeyExpr  := '^r" + Apostrophes(x.Key, '"') + "';");
      out.EmitLine(k + ".ForExpr  := '^r" + Apostrophes(x.Condition, '"') + "';");
      out.EmitLine(k + ".Unique   := ^b" + (x.Unique ? "true" : "false") + ";");
      // Case sensitivity and RYO are written false for every index.
      out.EmitLine(k + ".CaseSens := ^bfalse;");
      out.EmitLine(k + ".Desc     := ^b" + (x.Descending ? "true" : "false") + ";");
      out.EmitLine(k + ".RYO      := ^bfalse;");
      out.EmitLine(k + ".Compound := ^b" + (x.IsTag ? "true" : "false") + ";");
      out.EmitLine("          ^nend;");
    }
    out.EmitLine("");
    out.EmitLine("    ^nend; // ^gCase ");
    out.EmitLine("");
    out.EmitLine("  ^nend; // ^gFor");
  }
  out.EmitLine("");
  out.EmitLine("  Result := true;");
  out.EmitLine("^nend;");
  out.EmitLine("");
  out.EmitLine("");
  out.EmitLine("");
}

// New TABLE Indexes: the function that builds the indexes.
void PascalNewIndexes(const TGenContext& c, const Names& n, TSourceText& out) {
  const std::string& L = n.lead;
  Banner(out, n, "New" + n.table + "Indexes", {L + "DESCRIPTION : Code to generate indexes for dbf table " + n.table + ".dbf"}, false);
  out.EmitLine("^nfunction New" + n.table + "Indexes( var ZrDS: TZorvanTable ): ^nboolean;");
  out.EmitLine("^nvar");
  out.EmitLine("  idxOrder: integer;");
  out.EmitLine("^nbegin");
  out.EmitLine("  ^ntry");
  out.EmitLine("    Result := false;");
  out.EmitLine("    ^nwith ZrDS ^ndo");
  out.EmitLine("    ^nbegin");
  out.EmitLine("      ^ntry");
  // The generated code builds the indexes only under a file lock and unlocks in its finally part.
  out.EmitLine("        ^nif Flock() then");
  out.EmitLine("        ^nbegin");
  for (const TGenIndex& x : c.Indexes) {
    // Unique selects IDX_UNIQUE, otherwise IDX_NONE; Descending is written as True or False.
    const std::string type = x.Unique ? "IDX_UNIQUE" : "IDX_NONE";
    const std::string desc = x.Descending ? "True" : "False";
    const std::string key = Apostrophes(x.Key, '"');
    const std::string cond = Apostrophes(x.Condition, '"');
    // A tag names its tag; an index of its own names its file and no tag.
    const std::string file = x.IsTag ? std::string() : Apostrophes(x.Name, '"');
    const std::string tag = x.IsTag ? Apostrophes(x.Name, '"') : std::string();
    out.EmitLine("          idxOrder := IndexTag( '^r" + file + "','^r" + tag + "','" + key + "'," + type + ",^b" + desc +
                 ",'^r" + cond + "' );");
  }
  out.EmitLine("          Result := true;");
  out.EmitLine("        ^nend;  ^g// ^gif ^gFlock()");
  out.EmitLine("      ^nfinally");
  out.EmitLine("        UnLock(0);");
  out.EmitLine("      ^nend     ^g// ^gtry..finally");
  out.EmitLine("    ^nend;      ^g// ^gwith ^gZrDS");
  out.EmitLine("  ^nexcept");
  out.EmitLine("    ShowMessage( '^rError ^rcreating ^rindexes ^rfor ^rtable ^r" + n.table + "' );");
  out.EmitLine("  ^nend;        ^g// ^gtry..finally");
  out.EmitLine("^nend;  ^g// ^gbegin");
  out.EmitLine("");
  out.EmitLine("");
}

// Update TABLE Table: the update routine, one commented line a field.
void PascalUpdateTable(const TGenContext& c, const Names& n, TSourceText& out) {
  const std::string& L = n.lead;
  Banner(out, n, "Update" + n.table + "Table", {L + "DESCRIPTION : Update routine for dbf table " + n.table + ".dbf"}, false);
  out.EmitLine("^nfunction Update" + n.table + "Table( var ZrDS: TZorvanTable ): ^nboolean;");
  out.EmitLine("^nbegin");
  out.EmitLine("  ^ntry");
  out.EmitLine("    Result := false;");
  out.EmitLine("    ^nwith ZrDS ^ndo");
  out.EmitLine("    ^nbegin");
  out.EmitLine("      Edit;  ^g// ^gPut ^grecord ^gin ^gEdit ^gState");
  out.EmitLine("");
  out.EmitLine("      ^g{ ^gRemove ^gcomment ^gmarkers ^gfrom ^gfields ^gto ^gbe ^gupdated ^g}");
  out.EmitLine("      ^g{ ^gand ^greplace ^g[value] ^gwith ^gyour ^gcode ^g}");
  out.EmitLine("");
  for (const TGenField& f : c.Fields) {
    const Kind kind = KindOf(f);
    // Memo and blob fields get no line in this routine.
    if (kind == Kind::Memo || kind == Kind::Blob) continue;
    std::string upper = f.Name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string accessor;
    switch (kind) {
      case Kind::Date: accessor = "AsDateTime"; break;
      case Kind::Integer: accessor = "AsInteger"; break;
      case Kind::Float: case Kind::Currency: accessor = "AsFloat"; break;
      case Kind::Boolean: accessor = "AsBoolean"; break;
      default: accessor = "AsString"; break;
    }
    // Each line is emitted commented out with a [value] placeholder, for the user to enable per
    // field. The accessor follows the kind, and currency is written as a float.
    out.EmitLine("      ^g// FieldByName( " + PadR("'^r" + upper + "'", 13) + " )." + PadR(accessor, 10) + " := [value] ;");
  }
  out.EmitLine("");
  out.EmitLine("      ^g{ ^gPost ^gif ^gchanges ^gwere ^gmade ^g}");
  out.EmitLine("      ^nif Modified ^nthen");
  out.EmitLine("      ^nbegin");
  out.EmitLine("        ^ntry");
  out.EmitLine("          Post;");
  out.EmitLine("          Commit;  ^g// ^gFlush ^gimmediately ^gto ^gdisk");
  out.EmitLine("          Result := true;");
  out.EmitLine("        ^nexcept");
  out.EmitLine("          Cancel;");
  out.EmitLine("          ShowMessage( '^rError ^rsaving ^rchanges ^rto ^r" + n.table + " ^rtable.' );");
  out.EmitLine("        ^nend;  ^g// ^gtry..except ");
  out.EmitLine("      ^nend;    ^g// ^gif ^gmodified");
  out.EmitLine("");
  out.EmitLine("    ^nend;  ^g// ^gwith ^gZrDs");
  out.EmitLine("  ^nexcept");
  out.EmitLine("    ZrDS.Cancel;");
  out.EmitLine("    ShowMessage( '^r" + n.table + " ^rrecord ^ralready ^rin ^ruse!');");
  out.EmitLine("  ^nend;    ^g// ^gtry..except");
  out.EmitLine("^nend;");
  out.EmitLine("");
  out.EmitLine("");
}

// Fill TABLE Record: the record structure from the table's record.
void PascalFillRecord(const TGenContext& c, const Names& n, TSourceText& out) {
  const std::string& L = n.lead;
  Banner(out, n, "Fill" + n.table + "Record",
         {L + "DESCRIPTION : Code to Fill the " + n.trec + " record structure ", "^g//               from the dbf record values"}, true);
  out.EmitLine("^nFunction  Fill" + n.table + "Record( ZrDs: TZorvanTable; PRec: " + n.prec + "): ^nboolean;");
  out.EmitLine("^nbegin");
  out.EmitLine("  ^ntry");
  // The generated code zeroes the whole record before reading each field into it.
  out.EmitLine("    FillChar(PRec^, SizeOf(" + n.trec + "), ^b0);");
  for (const TGenField& f : c.Fields) {
    const std::string id = IdentifierFor(f.Name, 0);
    std::string getter;
    switch (KindOf(f)) {
      // The getter follows the kind; text, memo and blob fields all read as strings, and the
      // padding aligns the field names.
      case Kind::Date: getter = "GetDate(   '^r"; break;
      case Kind::Boolean: getter = "GetLogical('^r"; break;
      case Kind::Integer: getter = "GetInteger('^r"; break;
      case Kind::Float: case Kind::Currency: getter = "GetDouble( '^r"; break;
      default: getter = "GetString( '^r"; break;
    }
    out.EmitLine("    PRec." + PadR(id, 14) + ":= ZrDs." + getter + PadR(f.Name + "'", 11) + ");");
  }
  out.EmitLine("    Result := true;");
  out.EmitLine("  ^nexcept");
  out.EmitLine("    Result := false;");
  out.EmitLine("    ShowMessage( '^rError ^rfilling ^rrecord ^rstructure ^r" + n.trec + " from ^rtable ^r" + n.table + "' );");
  out.EmitLine("  ^nend;     ^g// ^gtry..except");
  out.EmitLine("^nend;");
  out.EmitLine("");
  out.EmitLine("");
}

// Dump TABLE Record: the table's record from the record structure.
void PascalDumpRecord(const TGenContext& c, const Names& n, TSourceText& out) {
  const std::string& L = n.lead;
  Banner(out, n, "Dump" + n.table + "Record",
         {L + "DESCRIPTION : Code to Dump the " + n.trec + " record structure ", "^g//               to the dbf record values"}, true);
  out.EmitLine("^nFunction  Dump" + n.table + "Record( ZrDs: TZorvanTable; PRec: " + n.prec + "): ^nboolean;");
  out.EmitLine("^nbegin");
  out.EmitLine("  ^ntry");
  for (const TGenField& f : c.Fields) {
    const std::string id = IdentifierFor(f.Name, 0);
    std::string accessor;
    switch (KindOf(f)) {
      case Kind::Date: accessor = "AsDateTime"; break;
      case Kind::Boolean: accessor = "AsBoolean"; break;
      case Kind::Integer: accessor = "AsInteger"; break;
      case Kind::Float: case Kind::Currency: accessor = "AsFloat"; break;
      default: accessor = "AsString"; break;
    }
    // The reverse of Fill: each field is assigned from its record member through the accessor of
    // its kind, with the left side padded to 50 columns.
    out.EmitLine(PadR("    ZrDs.FieldByName('^r" + f.Name + "')." + accessor, 50) + ":= PRec." + id + ";");
  }
  out.EmitLine("    Result := true;");
  out.EmitLine("  ^nexcept");
  out.EmitLine("    Result := false;");
  out.EmitLine("    ShowMessage( '^rError ^rfilling ^rtable ^r" + n.table + " with ^rrecord ^rstructure ^r" + n.trec + "' );");
  out.EmitLine("  ^nend;     ^g// ^gtry..except");
  out.EmitLine("^nend;");
  out.EmitLine("");
  out.EmitLine("");
}

}  // namespace

void GenerateDelphiUnit(const TGenContext& c, TSourceText& out) {
  // Header first, then interface, then the routines in a fixed order; the closing "end." is
  // written last to close the unit.
  const Names n = MakeNames(c, 0);
  Header(out, n, c, n.lead + "UNIT        : " + n.unit, 0);
  PascalInterface(c, n, out);
  PascalNewTable(c, n, out);
  PascalIndexList(c, n, out);
  PascalNewIndexes(c, n, out);
  PascalUpdateTable(c, n, out);
  PascalFillRecord(c, n, out);
  PascalDumpRecord(c, n, out);
  out.EmitLine("^nend.");
}

// ---- The Basic module --------------------------------------------------------------

void GenerateBasicModule(const TGenContext& c, TSourceText& out) {
  const Names n = MakeNames(c, 1);
  const std::string L = n.lead;
  // The Attribute line is emitted before the header, at the very start of the module.
  out.EmitLine("^nAttribute VB_Name = \"" + n.module + "\"");
  Header(out, n, c, L + "MODULE      : " + n.module, 1);
  out.EmitLine("");
  out.EmitLine("^nPublic ^nType " + n.prec);
  for (const TGenField& f : c.Fields) {
    const std::string id = IdentifierFor(f.Name, 1);
    std::string type;
    switch (KindOf(f)) {
      // Both string kinds become fixed-length strings of the field's width.
      case Kind::ShortText: type = "^nString * " + std::to_string(f.Width); break;
      case Kind::Text: type = "^nString * " + std::to_string(f.Width); break;
      case Kind::Date: type = "^nDate"; break;
      case Kind::Memo: case Kind::Blob: type = "^nString"; break;
      case Kind::Boolean: type = "^nBoolean"; break;
      case Kind::Currency: type = "^nCurrency"; break;
      case Kind::Integer:
        // Whole numbers of type N up to 4 wide become Integer, and wider ones or other integer
        // kinds become Long; e.g. N width 4 gives Integer and width 9 gives Long.
        type = f.Type == 'N' && f.Width <= 4 ? "^nInteger" : "^nLong";
        break;
      case Kind::Float:
        type = "^nDouble";
        break;
    }
    // Identifiers are checked against Basic reserved words, so a field named Date is declared
    // Date_.
    out.EmitLine("  " + id + " As " + type);
  }
  out.EmitLine("^nEnd ^nType");
  out.EmitLine("");
  out.EmitLine("");
  // New TABLE Table
  Banner(out, n, "New" + n.table + "Table", {L + "DESCRIPTION : Code to generate structure for dbf table " + n.table + ".dbf"}, true);
  out.EmitLine("^nFunction New" + n.table + "Table( DBFFileName As String ) As Boolean");
  out.EmitLine("");
  // The generated code treats a zero from tq_CreateNew as failure and returns False before
  // defining any field.
  out.EmitLine("  ^nIf tq_CreateNew( DBFFileName, \"^r" + n.table + "\", " + EngineTypeConstant(c.TableType) + ", ^b" +
               std::to_string(c.Fields.size()) + " ) = 0 ^nThen");
  out.EmitLine("    New" + n.table + "Table = False");
  out.EmitLine("    ^nExit ^nFunction");
  out.EmitLine("  ^nElse");
  for (const TGenField& f : c.Fields) {
    std::string upper = f.Name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    out.EmitLine("    tq_CreateField " + PadR("\"^r" + upper + "\"", 14) + ", \"^r" + std::string(1, CreateLetter(f)) + "\", " +
                 PadL("^b" + std::to_string(f.Width), 7) + ", " + PadL("^b" + std::to_string(f.Decimals), 4));
  }
  out.EmitLine("    New" + n.table + "Table = tq_CreateExec");
  out.EmitLine("  ^nEnd ^nIf");
  out.EmitLine("");
  out.EmitLine("^nEnd ^nFunction");
  out.EmitLine("");
  out.EmitLine("");
  // New TABLE Indexes
  Banner(out, n, "New" + n.table + "Indexes", {L + "DESCRIPTION : Code to generate indexes for dbf table " + n.table + ".dbf"}, false);
  out.EmitLine("^nFunction New" + n.table + "Indexes( ZrDS As Integer ) As Boolean");
  out.EmitLine("");
  // The generated code selects the passed work area before locking it.
  out.EmitLine("  tq_Select ZrDs");
  out.EmitLine("  ^nIf tq_Flock() Then");
  for (const TGenIndex& x : c.Indexes) {
    const std::string type = x.Unique ? "IDX_UNIQUE" : "IDX_NONE";
    const std::string desc = x.Descending ? "True" : "False";
    // The key first has its single quotes turned into double quotes, and then every double quote
    // is doubled for the Basic literal; e.g. 'X' becomes ""X"". Condition and name only have their
    // existing double quotes doubled.
    const std::string key = BasicText(Apostrophes(x.Key, '"'));
    const std::string cond = BasicText(x.Condition);
    const std::string file = x.IsTag ? std::string() : BasicText(x.Name);
    const std::string tag = x.IsTag ? BasicText(x.Name) : std::string();
    out.EmitLine("    tq_IndexTag \"^r" + file + "\",\"^r" + tag + "\",\"" + key + "\"," + type + ",^b" + desc + ",\"^r" + cond + "\"");
  }
  out.EmitLine("    tq_Unlock (0)");
  out.EmitLine("    New" + n.table + "Indexes = True");
  out.EmitLine("  ^nElse");
  out.EmitLine("    MsgBox \"^rError ^rcreating ^rindexes ^rfor ^rtable ^r" + n.table + "\"");
  out.EmitLine("    New" + n.table + "Indexes = False");
  out.EmitLine("  ^nEnd ^nIf");
  out.EmitLine("");
  out.EmitLine("^nEnd ^nFunction");
  out.EmitLine("");
  out.EmitLine("");
  // Update TABLE Table
  Banner(out, n, "Update" + n.table + "Table", {L + "DESCRIPTION : Update routine for dbf table " + n.table + ".dbf"}, false);
  out.EmitLine("^nFunction Update" + n.table + "Table( ZrDS As Integer ) As Boolean");
  out.EmitLine("");
  out.EmitLine("  tq_Select ZrDs");
  out.EmitLine("  ^nIf tq_Rlock(tq_RecNo) Then");
  out.EmitLine("    ^g' { ^gRemove ^gcomment ^gmarkers ^gfrom ^gfields ^gto ^gbe ^gupdated ^g}");
  out.EmitLine("    ^g' { ^gand ^greplace ^g[value] ^gwith ^gyour ^gcode ^g}");
  // Unlike the Pascal routine, every field gets a commented line here, memo and blob included.
  for (const TGenField& f : c.Fields) out.EmitLine("    ^g' tq_PutVariant \"^r" + f.Name + "\", CVar([Value])");
  out.EmitLine("      tq_Commit");
  out.EmitLine("      tq_Unlock tq_RecNo");
  out.EmitLine("      Update" + n.table + "Table= True");
  out.EmitLine("  ^nElse");
  out.EmitLine("    Update" + n.table + "Table= False");
  out.EmitLine("  ^nEnd ^nIf");
  out.EmitLine("");
  out.EmitLine("^nEnd ^nFunction");
  out.EmitLine("");
  out.EmitLine("");
  out.EmitLine("");
  out.EmitLine("");
  // Fill TABLE Record
  Banner(out, n, "Fill" + n.table + "Record",
         {L + "DESCRIPTION : Code to Fill the " + n.prec + " record structure ", "^g'               from the dbf record values"}, true);
  out.EmitLine("^nFunction  Fill" + n.table + "Record( ZrDs As Integer, PRec As " + n.prec + ") As Boolean");
  out.EmitLine("");
  // On Error Resume Next makes the generated routine continue past failed reads and return True;
  // each member is read with tq_GetVariant.
  out.EmitLine("  ^nOn ^nError ^nResume ^nNext");
  out.EmitLine("  tq_Select ZrDs");
  for (const TGenField& f : c.Fields) {
    out.EmitLine("  PRec." + PadR(IdentifierFor(f.Name, 1), 14) + "= tq_GetVariant( \"^r" + f.Name + "\" )");
  }
  out.EmitLine("  Fill" + n.table + "Record = True");
  out.EmitLine("");
  out.EmitLine("^nEnd ^nFunction");
  out.EmitLine("");
  out.EmitLine("");
}

void Generate(const TGenContext& context, int format, TSourceText& out) {
  // Format 1 gives the Basic module; every other value gives the Pascal unit.
  if (format == 1) GenerateBasicModule(context, out);
  else GenerateDelphiUnit(context, out);
}

std::string SuggestedSourceFileName(const std::string& table_path, const TGenContext& context, int format) {
  // The file sits beside the table; e.g. "/data/people.dbf" with table PEOPLE gives
  // "/data/TBX_PEOPLE.BAS" for format 1 and "/data/uTBX_PEOPLE.PAS" otherwise.
  fs::path folder = fs::path(table_path).parent_path();
  const std::string name = IdentifierFor(context.Table, format);
  return (folder / (format == 1 ? "TBX_" + name + ".BAS" : "uTBX_" + name + ".PAS")).string();
}

bool SaveSourceText(const TSourceText& text, const std::string& path, std::string& error) {
  // Open without append reserves the temporary file. If Open, Write or Commit throws, the
  // TOutputFile destructor removes the temporary file and the exception's text becomes error,
  // while any existing file at the path stays in place.
  try {
    TOutputFile out;
    out.Open(path, false);
    out.Write(text.Text());
    out.Commit();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace exchange
