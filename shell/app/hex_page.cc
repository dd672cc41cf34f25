// THexPage: the current record as a hex dump.
#include "shell/app/hex_page.h"

#include "settings/tabulix_settings.h"
#include "shell/hex_dump.h"

namespace app {

// Nothing is dumped unless the Hex page is the active one and a table is open; the kPartHex notice
// below is sent in every case, so the widget redraws from the text already held.
void THexPage::Update() {
  TZorvanTable& table = context_.Table();
  if (context_.View().ActivePage() == kPageHex && table.Active()) {
    const std::string record = table.GetRecordBuffer();
    const int32_t lines = settings::ReadSetting(context_.Settings(), settings::kHexViewerMaxLinesPerPage);
    // A kHexViewerMaxLinesPerPage setting below 1, such as 0, falls back to 200 lines per page.
    const shell::THexDumpPage dump = shell::HexDump(record, 1, lines < 1 ? 200 : lines, 0);
    if (dump.text != text_) text_ = dump.text;
  }
  context_.Notify(kPartHex);
}

}  // namespace app
