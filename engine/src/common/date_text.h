// Date texts in a date format (SET DATE, SET CENTURY, SET EPOCH): what DTOC()
// gives and CTOD() reads, and what tq_GetDateString returns.  Pictures:
// American mm/dd/yy, ANSI yy.mm.dd, British and French dd/mm/yy, German
// dd.mm.yy, Italian and Spanish dd-mm-yy; Windows as American.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/settings.h"

namespace trv {

// The text of a Julian day number under `settings`; the empty date (0) gives
// the picture with blanks for digits ("  /  /  ").
std::string DateToTextWith(int32_t julian, const Settings& settings);
// CTOD: three groups of digits separated by anything else, in the format's
// order; whatever follows the third group (a time, blanks) is ignored.
// Two-digit years fall into the hundred years from the epoch.  0 for invalid text.
int32_t TextToDateWith(std::string_view text, const Settings& settings);

// DateToTextWith under CurrentSettings().
std::string FormatDateText(int32_t julian);
// A stricter reading under CurrentSettings(): surrounding blanks are dropped, and
// the rest is YYYYMMDD or exactly three groups of digits with one separator
// between them.  0 for blank or invalid text.
int32_t ParseDateText(std::string_view text);

}  // namespace trv
