// The generated tables of the single-byte code pages (codepage_tables.cc);
// codepage.h is their interface.
#ifndef TABULIX_RTL_CODEPAGE_TABLES_H_
#define TABULIX_RTL_CODEPAGE_TABLES_H_

namespace rtl::detail {

struct TPageTable {
  int page;
  const char16_t* high;  // code points of bytes 0x80..0xFF
};

extern const TPageTable kPageTables[];
extern const int kPageTableCount;

}  // namespace rtl::detail

#endif  // TABULIX_RTL_CODEPAGE_TABLES_H_
