/*
 * The table of functions the expression builder offers, and the two ways of reaching it: as a list
 * of prototypes to show, or by looking up one entry by what the user picked. FillFunctionList
 * writes each extended entry's prototype with a leading "*", and FindFunction strips exactly that
 * marker before matching, so any text taken from the list finds its entry again. Both walk the one
 * constant table in its stored order, so the order of the rows is the order the user sees. Nothing
 * is computed at run time beyond these walks, and the table never changes while the program runs.
 */
#include "exprbuilder/function_catalogue.h"

namespace exprbuilder {

namespace {

// Named values for the Extended column, so a row reads as core or extended at a glance instead of
// a bare true or false.
constexpr bool kExt = true;
constexpr bool kCore = false;

// Each row is Name, Syntax, Description, ResultType, Group, Extended. The rows are kept
// alphabetical because the list shown to the user comes out in this order. Syntax is both the text
// shown in the list and a lookup key for FindFunction, so changing a prototype's spacing or
// punctuation changes which texts find it. Names must stay distinct, since a lookup returns the
// first row that matches. The vector is const, so pointers into it handed out by FindFunction stay
// valid for the life of the program.
const std::vector<TFunctionEntry> kCatalogue = {
    {"ABS", "ABS( Numeric )", "Absolute value of a number.", "Numeric", "Numeric", kExt},
    {"ACOS", "ACOS( Numeric )", "Arc cosine in radians of a number between -1 and 1.", "Numeric", "Numeric", kExt},
    {"ALIAS", "ALIAS()", "Alias of the current work area.", "Character", "Table", kCore},
    {"ALLTRIM", "ALLTRIM( String )", "The string without leading and trailing blanks.", "Character", "Character",
     kCore},
    {"ASIN", "ASIN( Numeric )", "Arc sine in radians of a number between -1 and 1.", "Numeric", "Numeric", kExt},
    {"AT", "AT( SearchString, TargetString )", "Position of SearchString in TargetString, 0 when absent.", "Numeric",
     "Character", kCore},
    {"ATAN", "ATAN( Numeric )", "Arc tangent in radians.", "Numeric", "Numeric", kExt},
    {"CDOW", "CDOW( DateField )", "Name of the day of the week of a date.", "Character", "Date", kExt},
    {"CHR", "CHR( Val )", "The character of a character code.", "Character", "Conversion", kCore},
    {"CHRTRAN", "CHRTRAN( TargetStr, SearchStr, ReplaceStr )",
     "Each character of SearchStr in TargetStr replaced by the character at the same place of ReplaceStr.", "Character",
     "Character", kExt},
    {"CMONTH", "CMONTH( DateField )", "Name of the month of a date.", "Character", "Date", kExt},
    {"CMONTHI", "CMONTHI( Integer )", "Name of a month given its number 1 to 12.", "Character", "Date", kExt},
    {"COS", "COS( Radians )", "Cosine of an angle in radians.", "Numeric", "Numeric", kExt},
    {"CTOD", "CTOD( String )", "Date from its text in the current date format.", "DateString", "Conversion", kCore},
    {"DATE", "DATE()", "Today's date.", "DateString", "Date", kCore},
    {"DAY", "DAY( DateField )", "Day of the month of a date.", "Numeric", "Date", kCore},
    {"DELETED", "DELETED()", "True when the current record is marked deleted.", "Logical", "Table", kCore},
    {"DESCEND", "DESCEND( String )", "Key for a descending order.", "Character", "Conversion", kCore},
    {"DMY", "DMY( DateField )", "A date as day, month name and year.", "Character", "Date", kExt},
    {"DTOC", "DTOC( DateField [, ReturnType] )", "Text of a date in the current date format; with 1 as YYYYMMDD.",
     "Character", "Conversion", kCore},
    {"DTOR", "DTOR( Degrees )", "Degrees to radians.", "Numeric", "Numeric", kExt},
    {"DTOS", "DTOS( DateField )", "A date as YYYYMMDD.", "Character", "Conversion", kCore},
    {"EMPTY", "EMPTY( Field )", "True for blank text, zero, an empty date or false.", "Logical", "Logical", kCore},
    {"FV", "FV( Payment, Interest Rate, Number of periods )", "Future value of a series of payments.", "Numeric",
     "Financial", kExt},
    {"IF", "IF( Logical, True Result, False Result )", "True Result when the condition holds, else False Result.",
     "Any", "Logical", kCore},
    {"IIF", "IIF( Logical, True Result, False Result )", "True Result when the condition holds, else False Result.",
     "Any", "Logical", kCore},
    {"INDEXKEY", "INDEXKEY()", "Key expression of the active order.", "Character", "Table", kCore},
    {"INSTR", "INSTR( SearchStr, TargetStr )", "Position of SearchStr in TargetStr, 0 when absent.", "Numeric",
     "Character", kExt},
    {"INVERT", "INVERT( String )", "The characters of a string in reverse order.", "Character", "Character", kExt},
    {"ISLOWER", "ISLOWER( String )", "True when the first character is a lower-case letter.", "Logical", "Character",
     kExt},
    {"ISLOWERA", "ISLOWERA( String )", "True when every letter of the string is lower case.", "Logical", "Character",
     kExt},
    {"ISUPPER", "ISUPPER( String )", "True when the first character is an upper-case letter.", "Logical", "Character",
     kExt},
    {"ISUPPERA", "ISUPPERA( String )", "True when every letter of the string is upper case.", "Logical", "Character",
     kExt},
    {"LEFT", "LEFT( String, Length )", "The first Length characters of a string.", "Character", "Character", kCore},
    {"LEN", "LEN( Expression )", "Length of a string.", "Numeric", "Character", kCore},
    {"LOWER", "LOWER( String )", "A string in lower case.", "Character", "Character", kCore},
    {"MDY", "MDY( DateField )", "A date as month name, day and year.", "Character", "Date", kExt},
    {"MONTH", "MONTH( DateField )", "Month number of a date.", "Numeric", "Date", kCore},
    {"OCCURS", "OCCURS( SearchStr, TargetStr )", "How many times SearchStr occurs in TargetStr.", "Numeric",
     "Character", kExt},
    {"ORDER", "ORDER()", "Number of the active order.", "Numeric", "Table", kCore},
    {"ORDKEY", "ORDKEY()", "Key expression of the active order.", "Character", "Table", kCore},
    {"PADC", "PADC( String, Length, Character )", "A value centred in Length characters.", "Character", "Character",
     kCore},
    {"PADL", "PADL( String, Length, Character )", "A value right-aligned in Length characters.", "Character",
     "Character", kCore},
    {"PADR", "PADR( String, Length, Character )", "A value left-aligned in Length characters.", "Character",
     "Character", kCore},
    {"PAYMENT", "PAYMENT( Loan Amount, Interest Rate, Number of payments )", "Payment per period of a loan.", "Numeric",
     "Financial", kExt},
    {"PROPER", "PROPER( String )", "Each word capitalised, the rest in lower case.", "Character", "Character", kExt},
    {"PV", "PV( Payment, Interest Rate, Number of periods )", "Present value of a series of payments.", "Numeric",
     "Financial", kExt},
    {"QKEYVAL", "QKEYVAL( IndexTagName )", "Key of the current record in the named index tag.", "Character", "Table",
     kCore},
    {"RAT", "RAT( SearchString, TargetString )", "Position of the last occurrence of SearchString in TargetString.",
     "Numeric", "Character", kCore},
    {"RECCOUNT", "RECCOUNT()", "Number of records in the table.", "Numeric", "Table", kCore},
    {"RECNO", "RECNO()", "Number of the current record.", "Numeric", "Table", kCore},
    {"RIGHT", "RIGHT( String, Length )", "The last Length characters of a string.", "Character", "Character", kCore},
    {"RTOD", "RTOD( Radians )", "Radians to degrees.", "Numeric", "Numeric", kExt},
    {"SELECT", "SELECT()", "Number of the current work area.", "Numeric", "Table", kCore},
    {"SIGN", "SIGN( Numeric )", "-1, 0 or 1 by the sign of a number.", "Numeric", "Numeric", kExt},
    {"SIN", "SIN( Radians )", "Sine of an angle in radians.", "Numeric", "Numeric", kExt},
    {"SOUNDEX", "SOUNDEX( String )", "Four-character sound code of a word.", "Character", "Character", kCore},
    {"SPACE", "SPACE( Length )", "Length blanks.", "Character", "Character", kCore},
    {"SQRT", "SQRT( Numeric )", "Square root of a number that is not negative.", "Numeric", "Numeric", kExt},
    {"STOD", "STOD( String )", "Date from its text YYYYMMDD.", "DateString", "Conversion", kCore},
    {"STR", "STR( Number, Length, Decimals )", "A number as right-aligned text.", "Character", "Conversion", kCore},
    {"STRMONEY", "STRMONEY( Numeric )", "A number with two decimals and thousands separated by commas.", "Character",
     "Conversion", kExt},
    {"STRTRAN", "STRTRAN( TargetStr, SearchStr, ReplaceStr )",
     "Every occurrence of SearchStr in TargetStr replaced by ReplaceStr.", "Character", "Character", kExt},
    {"STRZERO", "STRZERO( Number, Length, Decimals )", "A number as text with leading zeros.", "Character",
     "Conversion", kCore},
    {"SUBSTR", "SUBSTR( String, Start, Length )", "Length characters of a string from position Start.", "Character",
     "Character", kCore},
    {"TAN", "TAN( Radians ),", "Tangent of an angle in radians.", "Numeric", "Numeric", kExt},
    {"TIME", "TIME()", "The time of day as hh:mm:ss.", "Character", "Date", kCore},
    {"TRANSFORM", "TRANSFORM( Expression, Picture )", "A value formatted by a picture.", "Character", "Conversion",
     kCore},
    {"TRIM", "TRIM( String )", "The string without trailing blanks.", "Character", "Character", kCore},
    {"UPPER", "UPPER( String )", "A string in upper case.", "Character", "Character", kCore},
    {"VAL", "VAL( String )", "The number at the start of a text.", "Numeric", "Conversion", kCore},
    {"YEAR", "YEAR( DateField )", "Year of a date.", "Numeric", "Date", kCore},
};

}  // namespace

// Hands out the table itself rather than a copy; callers read the rows in place.
const std::vector<TFunctionEntry>& FunctionCatalogue() { return kCatalogue; }

bool FillFunctionList(std::vector<std::string>& list, bool extended) {
  // The caller's list is emptied first, so calling again with the other setting replaces the
  // entries instead of adding to them.
  list.clear();
  for (const TFunctionEntry& entry : kCatalogue) {
    // Extended rows are dropped entirely when `extended` is off; core rows are always kept.
    if (entry.Extended && !extended) continue;
    // The "*" goes before the prototype, giving for example "*ABS( Numeric )", which is the form
    // FindFunction expects back.
    list.push_back(entry.Extended ? std::string("*") + entry.Syntax : std::string(entry.Syntax));
  }
  // There is no failing path, so the result is always true.
  return true;
}

const TFunctionEntry* FindFunction(const std::string& text) {
  // Only one leading "*" is removed. "*ABS( Numeric )" becomes "ABS( Numeric )"; a lone "*"
  // becomes empty text, which matches no row because every name is non-empty.
  const std::string wanted = !text.empty() && text[0] == '*' ? text.substr(1) : text;
  for (const TFunctionEntry& entry : kCatalogue) {
    // An exact, case-sensitive comparison against either the full prototype or the bare name, so
    // "ABS" matches and "abs" or "ABS(" does not.
    if (wanted == entry.Syntax || wanted == entry.Name) return &entry;
  }
  // Nothing matched, so the caller must check for nullptr before using the entry.
  return nullptr;
}

}  // namespace exprbuilder
