// The table descriptions and the routines about a table's type, names and
// paths (tableaccess/table_info.h), under the names the shell and the tools
// use.
#ifndef TABULIX_SHELL_TABLE_INFO_H_
#define TABULIX_SHELL_TABLE_INFO_H_

#include "tableaccess/table_info.h"

namespace shell {

using tableaccess::TZorvanTable;

using tableaccess::EZELMissingMemoFile;
using tableaccess::EZELZorvanError;
using tableaccess::kDriverQuentaDbt;
using tableaccess::kTypeClipper;
using tableaccess::kTypeFoxPro;
using tableaccess::kTypeQuenta;
using tableaccess::TDeletedRecordsArray;
using tableaccess::TFieldDesc;
using tableaccess::TRecordInfo;
using tableaccess::TTableInfo;

using tableaccess::AddFieldDef;
using tableaccess::DetectTableTypeFromHeader;
using tableaccess::TableBaseName;
using tableaccess::TableFullFileName;
using tableaccess::TableShortPath;
using tableaccess::TableTypeCode;
using tableaccess::TableTypeDisplayName;
using tableaccess::TableTypeFromName;
using tableaccess::TableTypeFromSignature;
using tableaccess::TableTypeName;
using tableaccess::TableTypeOfCode;
using tableaccess::TableTypeOrdinal;

}  // namespace shell

#endif  // TABULIX_SHELL_TABLE_INFO_H_
