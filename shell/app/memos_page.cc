// TMemosPage: the blob tabs of the current record and the blob commands.
#include "shell/app/memos_page.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/tabulix_settings.h"
#include "shell/app/main_core_files.h"
#include "shell/app/startup.h"
#include "shell/hex_dump.h"
#include "shell/prompt_service.h"

namespace app {

namespace fs = std::filesystem;
using shell::MessageDlg;
using namespace main_core_files;

// Blob fields are the grid layout's columns of type B, M, P or G, or the table's field rows of
// those types while the layout is empty. Each tab's type is then read from the table, and 'M' is
// used when the table reports none. The old tabs are always dropped, so page positions restart at
// 1.
void TMemosPage::Build(const std::vector<TFieldRow>& fields) {
  pages_.clear();
  TZorvanTable& table = context_.Table();
  if (table.Active()) {
    const shell::TGridColumnInfoList& columns = shell::ViewArrays().ColumnInfoList;
    std::vector<std::string> names;
    if (!columns.empty()) {
      for (const shell::ADBGridColumnInfo& c : columns) {
        if (c.FieldType == 'B' || c.FieldType == 'M' || c.FieldType == 'P' || c.FieldType == 'G') {
          names.push_back(c.FieldName);
        }
      }
    } else {
      for (const TFieldRow& row : fields) {
        if (row.Type == 'B' || row.Type == 'M' || row.Type == 'P' || row.Type == 'G') names.push_back(row.Name);
      }
    }
    for (const std::string& name : names) {
      TMemoPage page;
      page.FieldName = name;
      const std::string type = table.FieldType(name);
      page.Type = type.empty() ? 'M' : type[0];
      pages_.push_back(page);
    }
  }
  // The view is told the memo part changed before the blobs are read, so new tabs appear even when
  // Update returns early.
  context_.Notify(kPartMemos);
  Update();
}

void TMemosPage::Update() {
  TZorvanTable& table = context_.Table();
  // Blobs are read only while a table is open, it has blob tabs, and the Memos page is the one
  // showing, so browsing other pages costs no blob reads.
  if (!table.Active() || pages_.empty() || context_.View().ActivePage() != kPageMemos) return;
  // At least one line per page, whatever the setting holds.
  const int32_t per_page =
      std::max<int32_t>(1, settings::ReadSetting(context_.Settings(), settings::kHexViewerMaxLinesPerPage));
  for (TMemoPage& page : pages_) {
    // The memo's bytes, as many as it holds (zero bytes included).
    std::string bytes;
    const int32_t length = table.GetBlobLength(page.FieldName);
    page.Readable = true;
    if (length > 0) {
      // The buffer is sized to the reported length and filled in place. A length of zero or below
      // leaves the dump empty and the blob readable.
      bytes.assign(static_cast<std::size_t>(length), '\0');
      const int32_t read = table.GetBlob(page.FieldName, bytes.data());
      // A short or failed read marks the blob unreadable. Only the bytes actually read are kept:
      // with a length of 100 and 40 read, 40 bytes are kept; a negative read keeps none.
      if (read != length) {
        page.Readable = false;
        bytes.resize(read > 0 && read < length ? static_cast<std::size_t>(read) : 0);
      }
    }
    page.Size = static_cast<int64_t>(bytes.size());
    // Plain memos ('M') are dumped whole on one page. Binary, picture and general fields are split
    // into pages.
    const bool paged = page.Type != 'M';
    const int64_t pages = paged ? MemoPageCount(page.Size, per_page) : 1;
    // A change in page count (for example on moving to another record) returns the tab to page 1;
    // the clamp below then keeps the page in range.
    if (pages != page.Pages) page.Page = 1;
    page.Pages = pages;
    if (page.Page > pages) page.Page = pages;
    const shell::THexDumpPage dump = paged ? shell::HexDump(bytes, page.Page, per_page, pages)
                                           : shell::HexDump(bytes, 1, per_page, 0);
    // An unpaged memo counts 16 bytes a line, rounded up: 33 bytes give 3 lines.
    page.Lines = paged ? dump.lines : static_cast<int64_t>((bytes.size() + 15) / 16);
    page.Text = dump.text;
  }
  context_.Notify(kPartMemos);
}

void TMemosPage::NextPage(int tab) {
  // Out-of-range tab positions are ignored. The blobs are re-read only when the page actually
  // moves.
  if (tab < 0 || tab >= static_cast<int>(pages_.size())) return;
  TMemoPage& page = pages_[static_cast<std::size_t>(tab)];
  if (page.Page < page.Pages) {
    ++page.Page;
    Update();
  }
}

void TMemosPage::PriorPage(int tab) {
  if (tab < 0 || tab >= static_cast<int>(pages_.size())) return;
  TMemoPage& page = pages_[static_cast<std::size_t>(tab)];
  if (page.Page > 1) {
    --page.Page;
    Update();
  }
}

// ---------------------------------------------------------------- blobs

void TMemosPage::LoadBlobFromFile(const std::string& field_name, const std::string& file_name) {
  // Nothing is done without an open table. A file that does not exist is reported and the blob is
  // left as it was.
  TZorvanTable& table = context_.Table();
  if (!table.Active()) return;
  if (!FileExists(file_name)) {
    MessageDlg("File " + file_name + " does not exists, please try again...", shell::mtWarning, shell::mbOK);
    return;
  }
  std::ifstream in(file_name, std::ios::binary);
  // The whole file is read as raw bytes into memory before the table is touched.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    // An empty table gets a blank record first, posted, so there is a current record to edit.
    if (table.IsEmpty()) {
      table.Append();
      table.Post();
    }
    table.Edit();
    table.FieldByName(field_name)->SetAsString(bytes);
    table.Post();
  } catch (const std::exception& e) {
    // On an exception any pending edit or insert is cancelled, so the table is not left in an edit
    // state, and the message is shown.
    if (table.State() == db::dsEdit || table.State() == db::dsInsert) table.Cancel();
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  // The blobs and every part of the view are refreshed whether or not the load succeeded.
  Update();
  context_.Notify(kPartAll);
}

bool TMemosPage::SaveBlobToFile(const std::string& field_name, const std::string& file_name) {
  TZorvanTable& table = context_.Table();
  // No open table or no record returns false without any message.
  if (!table.Active() || table.IsEmpty()) return false;
  bool ok = false;
  try {
    const int32_t length = table.GetBlobLength(field_name);
    // A negative length is treated as an empty blob, which is written as an empty file.
    std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
    const int32_t read = length > 0 ? table.GetBlob(field_name, bytes.data()) : 0;
    // A read shorter than the reported length writes nothing and ends with the warning.
    if (read == length || length <= 0) {
      // Written to a temporary file first, then put in place by rename.
      const std::string temp = file_name + ".tmp-tabulix";
      {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // ok reflects the stream state after the write, before the file is closed.
        ok = static_cast<bool>(out);
      }
      // The error_code overloads report failure through ec instead of throwing.
      std::error_code ec;
      if (ok) fs::rename(temp, file_name, ec);
      if (!ok || ec) {
        ok = false;
        fs::remove(temp, ec);
      }
    }
  } catch (const std::exception&) {
    ok = false;
  }
  // Every path that reaches here tells the user the outcome; only the early return above is
  // silent.
  if (ok) {
    MessageDlg(std::string("Blob was saved successfully to file") + kCrLf + kCrLf + file_name, shell::mtInformation,
               shell::mbOK);
  } else {
    MessageDlg("There was a problem saving this Blob to file...", shell::mtWarning, shell::mbOK);
  }
  return ok;
}

void TMemosPage::ClearBlob(const std::string& field_name) {
  TZorvanTable& table = context_.Table();
  // Needs an open table with a current record.
  if (!table.Active() || table.IsEmpty()) return;
  try {
    table.Edit();
    db::TField* field = table.FieldByName(field_name);
    // A memo is emptied by writing nothing into it.
    if (auto* blob = dynamic_cast<db::TBlobField*>(field)) blob->SetAsString(std::string());
    else field->Clear();
    table.Post();
  } catch (const std::exception& e) {
    // Only an edit state is cancelled here, since this method never inserts a record.
    if (table.State() == db::dsEdit) table.Cancel();
    MessageDlg(e.what(), shell::mtError, shell::mbOK);
  }
  Update();
  context_.Notify(kPartAll);
}

}  // namespace app
