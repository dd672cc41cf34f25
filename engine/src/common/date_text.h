// Date texts in the current date format (SET DATE, SET CENTURY, SET EPOCH of
// GlobalSettings()): what DTOC() gives and CTOD() reads, and what tq_GetDateString
// returns.  Pictures: American mm/dd/yy, ANSI yy.mm.dd, British and French
// dd/mm/yy, German dd.mm.yy, Italian and Spanish dd-mm-yy; Windows as American.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

// The text of a Julian day number; the empty date (0) gives the picture with
// blanks for digits ("  /  /  ").
std::string FormatDateText(int32_t julian);
// Reads a date text in the current format (two-digit years fall into the
// hundred years from the epoch), or YYYYMMDD.  0 for blank or invalid text.
int32_t ParseDateText(std::string_view text);

}  // namespace trv
