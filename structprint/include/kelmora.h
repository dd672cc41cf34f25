/* libKelmora.so: prints the structure of a DBF table.
 *
 * int ShowPrintStructure(const char* table_path, int32_t table_type);
int ShowPrintStructureWithIndexes(const char* table_path, int32_t table_type, const char* index_files);
 *
 * table_path: the table's file, 8-bit text owned by the caller (copied).
 * table_type: 1 Clipper, 2 FoxPro, 3 Quenta; 99 means FoxPro.
 * Builds the description of the table in temporary tables, shows the report
 * "DBF Table Information Sheet" in a modal print preview on the calling
 * program's Qt application, removes the temporary tables and returns one of
 * the codes below.  Failures while building are shown by the library itself
 * (the preview still shows what was built) and give KELMORA_BUILD_FAILED.
 * The library keeps no state between calls.
 *
 * int ShowPrintStructureWithIndexes(const char* table_path, int32_t table_type,
 *                                   const char* index_files);
 *
 * The same, for a table shown with index files the table does not name (a
 * Clipper table's NTX files): index_files holds their paths, one a line.
 * NULL or empty: as ShowPrintStructure, which lists a Clipper table's NTX
 * files found in its folder whose keys use only its fields.
 */
#ifndef KELMORA_H_
#define KELMORA_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KELMORA_OK = 0,
  KELMORA_INVALID_PARAMETERS = 1, /* empty or missing path, negative type */
  KELMORA_NO_APPLICATION = 2,     /* the caller runs no Qt application */
  KELMORA_BUILD_FAILED = 3        /* reported by the library; the preview showed what was built */
};

typedef int (*TShowPrintStructure)(const char* table_path, int32_t table_type);

int ShowPrintStructure(const char* table_path, int32_t table_type);
int ShowPrintStructureWithIndexes(const char* table_path, int32_t table_type, const char* index_files);

#ifdef __cplusplus
}
#endif

#endif /* KELMORA_H_ */
