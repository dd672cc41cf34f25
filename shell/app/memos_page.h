// TMemosPage: the model of the main window's Memos page: one tab per memo,
// binary or picture field shown in the grid (or of the table, before the
// grid has a layout), each with the current record's blob as a hex dump in
// pages; and the page's commands on a blob (load from a file, save to a
// file, clear).
#ifndef TABULIX_SHELL_APP_MEMOS_PAGE_H_
#define TABULIX_SHELL_APP_MEMOS_PAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "shell/app/fields_page.h"
#include "shell/app/main_context.h"

namespace app {

// One tab of the Memos page.
struct TMemoPage {
  std::string FieldName;
  char Type = 'M';
  int64_t Size = 0;        // the blob's length
  int64_t Lines = 0;       // lines shown
  int64_t Pages = 1;
  int64_t Page = 1;        // from 1
  std::string Text;        // the hex dump
  bool Readable = true;    // false: the blob could not be read whole
};

class TMemosPage {
 public:
  explicit TMemosPage(TMainContext& context) : context_(context) {}
  TMemosPage(const TMemosPage&) = delete;
  TMemosPage& operator=(const TMemosPage&) = delete;

  // The tabs of the open table: the blob fields of the grid's column layout,
  // or of `fields` while there is no layout.
  void Build(const std::vector<TFieldRow>& fields);
  // Reads the current record's blobs while the page is shown.
  void Update();
  void NextPage(int tab);
  void PriorPage(int tab);
  const std::vector<TMemoPage>& Pages() const { return pages_; }

  // Blobs of the current record; a failure is shown.
  void LoadBlobFromFile(const std::string& field_name, const std::string& file_name);
  bool SaveBlobToFile(const std::string& field_name, const std::string& file_name);
  void ClearBlob(const std::string& field_name);

 private:
  TMainContext& context_;
  std::vector<TMemoPage> pages_;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_MEMOS_PAGE_H_
