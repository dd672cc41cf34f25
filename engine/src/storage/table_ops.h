// Whole-table operations over a work area: copies, appends from other files,
// pack and encryption.  Files that replace others are written to a temporary
// file first and renamed into place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "storage/session.h"
#include "storage/work_area.h"

namespace trv::storage {

// An empty table with the fields of `area` (same flavour).  Refuses `target` = the source.
void CopyStructure(WorkArea& area, const std::filesystem::path& target);
// A table FIELD_NAME C10, FIELD_TYPE C1, FIELD_LEN N5, FIELD_DEC N3 with one record per field.
void CopyStructureExtended(WorkArea& area, const std::filesystem::path& target);
// Creates `target` from a structure table and opens it exclusively; returns its work area.
int16_t CreateFrom(Session& session, const std::filesystem::path& target, std::string_view alias,
                   const std::filesystem::path& structure, int driver);
// The visible records of `area` (with their memos) into a new table of the same structure.
void CopyFile(WorkArea& area, const std::filesystem::path& target);
// The visible records as text: 21 delimited, 22 SDF, 23 tab, 24 blank (docs/formats/storage.md).
void CopyFileText(WorkArea& area, const std::filesystem::path& target, int format);
// Appends the records of a table (source type 1-4: its driver) or a text file
// (21 delimited, 22 SDF, 23 tab) for which `condition` holds (empty: all).
void AppendFrom(WorkArea& area, const std::filesystem::path& source, int source_type, const std::string& condition);
// Removes deleted records and unused memo space (exclusive use).
void Pack(WorkArea& area);
// Encrypts / decrypts the table and its memos with the work area's password (exclusive use).
void Encrypt(WorkArea& area);
void Decrypt(WorkArea& area);

}  // namespace trv::storage
