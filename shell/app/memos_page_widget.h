// TMemosPageWidget: the main window's Memos page (TabSheetBlobMgr): one tab
// per memo tab of TMemosPage, each the blob's hex dump under column headings
// with its size, line count and page buttons, and the page's buttons (load
// a blob from a file, save it to a file, view it as a picture or as rich
// text, clear it) on the active tab's field.
#ifndef TABULIX_SHELL_APP_MEMOS_PAGE_WIDGET_H_
#define TABULIX_SHELL_APP_MEMOS_PAGE_WIDGET_H_

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/main_core.h"
#include "shell/app/page_frame.h"

class QTabWidget;

namespace app {

class TMemosPageWidget : public QWidget {
 public:
  // `view_blob` shows a field's blob (kind 0 a picture, 1 rich text);
  // `tab_changed` runs when another tab is chosen.
  TMemosPageWidget(TMainCore& core, TPageFrame& frame, std::function<void(int, const std::string&)> view_blob,
                   std::function<void()> tab_changed, QWidget* parent = nullptr);
  ~TMemosPageWidget() override;
  // Shows the model's tabs; true when the tabs were made anew.
  bool Refresh();
  bool HasTabs() const { return !tabs_.empty(); }
  // The active tab's field ("" none).
  std::string ActiveField() const;

 private:
  struct TMemoTab;
  void RebuildTabs(const std::vector<TMemoPage>& pages);
  void LoadBlob();
  void SaveBlob();
  void ClearBlob();

  TMainCore& core_;
  TPageFrame& frame_;
  QTabWidget* blob_pages_ = nullptr;
  std::vector<std::unique_ptr<TMemoTab>> tabs_;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_MEMOS_PAGE_WIDGET_H_
