// The source-code generator: for a table, a Pascal unit for the engine
// family's table dataset (format 0, "Delphi and Zorvan") or a Basic module
// for the engine's exported functions (format 1, "Visual Basic and Vireo"),
// declaring a record type that matches the fields and routines that create
// the table and its indexes, list the indexes, update a record and copy a
// record to and from the record type.
//
// Template lines carry colour mark-up: a caret and one of b g k n r colours
// the word after it (blue, green, bold black, bold navy, red); the marks are
// removed from the text.
#ifndef TABULIX_EXCHANGE_SOURCE_GEN_H_
#define TABULIX_EXCHANGE_SOURCE_GEN_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tableaccess {
class TZorvanTable;
}

namespace exchange {

struct TGenField {
  std::string Name;
  char Type = 'C';
  int32_t Width = 0;
  int32_t Decimals = 0;
};

struct TGenIndex {
  std::string Name;      // tag name, or the file name of an index of its own
  std::string Key;
  std::string Condition;
  bool Unique = false;
  bool Descending = false;
  bool IsTag = true;
};

struct TGenContext {
  std::string Table;       // upper-cased file name before its first ".", at most 50 characters
  int TableType = 2;       // 1 Clipper, 2 FoxPro, 3 Quenta
  std::vector<TGenField> Fields;
  std::vector<TGenIndex> Indexes;
  std::string Date;        // the DATE line's text
};

// A coloured word of the generated text.
struct TColoredWord {
  size_t Position = 0;     // in the text, each earlier line counting its length + 2
  size_t Length = 0;
  char Mark = 'n';         // b g k n r
};

class TSourceText {
 public:
  // Appends one template line: strips the marks and records the words.
  void EmitLine(const std::string& marked);
  const std::vector<std::string>& Lines() const { return lines_; }
  const std::vector<TColoredWord>& Words() const { return words_; }
  // The lines joined by CR LF (the text saved to a file).
  std::string Text() const;
  int LineCount() const { return static_cast<int>(lines_.size()); }

 private:
  std::vector<std::string> lines_;
  std::vector<TColoredWord> words_;
  size_t position_ = 0;
};

// The table's name, field list and index list; the table's active order is
// put back afterwards.
TGenContext GatherContext(tableaccess::TZorvanTable& table);

// "Delphi and Zorvan" (0), "Visual Basic and Vireo" (1).
std::string CodeBaseText(int format);
// "TRVNTX", "TRVFOX", "TRVQTX".
std::string EngineTypeConstant(int table_type);
// A name usable as an identifier of the format's language: letters, digits
// and "_", not beginning with a digit, not a reserved word.
std::string IdentifierFor(const std::string& name, int format);

void GenerateDelphiUnit(const TGenContext& context, TSourceText& out);
void GenerateBasicModule(const TGenContext& context, TSourceText& out);
void Generate(const TGenContext& context, int format, TSourceText& out);

// The file name the save dialog proposes: "uTBX_" + TABLE + ".PAS" or
// "TBX_" + TABLE + ".BAS", in the table's folder.
std::string SuggestedSourceFileName(const std::string& table_path, const TGenContext& context, int format);
// Writes the text through a temporary file renamed over `path`.  False with
// `error` set when it could not be written (an existing file stays).
bool SaveSourceText(const TSourceText& text, const std::string& path, std::string& error);

}  // namespace exchange

#endif  // TABULIX_EXCHANGE_SOURCE_GEN_H_
