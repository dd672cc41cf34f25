/*
 * Read fills the version texts from fixed strings and the build's version numbers. If a test has
 * cleared the presence flag, it instead reports the missing block and returns false, leaving the
 * texts unchanged.
 */
#include "widgets/version_info.h"

#include <QString>

#include "widgets/prompts.h"
#include "widgets/version_block.h"

namespace widgets {

namespace {

bool& BlockPresent() {
  // The flag is true by default, and only SetVersionBlockPresentForTesting changes it, for the
  // whole process.
  static bool present = true;
  return present;
}

}  // namespace

void TFileVersionInfo::SetVersionBlockPresentForTesting(bool present) { BlockPresent() = present; }

bool TFileVersionInfo::Read() {
  if (!BlockPresent()) {
    ShowError(nullptr, QStringLiteral("No version information found..."));
    return false;
  }
  CompanyName = "ZEL Utilities";
  FileDescription = "Tabulix PRO - workbench for xBase tables";
  FileVersion = version_block::kFileVersion;
  InternalName = "tabulix";
  LegalCopyright = "Copyright (C) ZEL Utilities";
  LegalTradeMarks = "";
  OriginalFileName = "tabulix";
  ProductName = "Tabulix PRO";
  ProductVersion = version_block::kProductVersion;
  Comments = "";
  return true;
}

}  // namespace widgets
