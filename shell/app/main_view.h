// TMainView: what the main-window core needs of the window it runs in (the
// active page, the search edit, the grid's columns and selection), and how
// it asks the window to redraw parts of itself.  The page numbers and the
// parts a change concerns are named here, shared by the core, the page
// models and the window.
#ifndef TABULIX_SHELL_APP_MAIN_VIEW_H_
#define TABULIX_SHELL_APP_MAIN_VIEW_H_

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "shell/view_arrays.h"

namespace app {

// Pages of the main window, in order (the view state's ACTIVEPAGE).
enum TMainPage { kPageData = 0, kPageFormulas, kPageFields, kPageIndexes, kPageHex, kPageMemos, kPageCount };

// Parts of the window a change concerns (combined with "|").
enum TMainPart : unsigned {
  kPartPathPanel = 1u << 0,
  kPartStatus = 1u << 1,
  kPartFields = 1u << 2,
  kPartIndexes = 1u << 3,
  kPartHex = 1u << 4,
  kPartMemos = 1u << 5,
  kPartFormulas = 1u << 6,
  kPartControls = 1u << 7,  // enabling, toggles, mode
  kPartGrid = 1u << 8,      // repaint, read-only, title colours
  kPartGauge = 1u << 9,
  kPartSearch = 1u << 10,   // the search edit's colour
  kPartAll = 0xFFFFu,
};

// What only the window knows, and how the core asks it to redraw.
class TMainView {
 public:
  virtual ~TMainView() = default;
  virtual void Refresh(unsigned parts) = 0;
  virtual int ActivePage() = 0;
  virtual void SetActivePage(int page) = 0;
  // The incremental-search edit's text as table bytes, and its CAPS box.
  virtual std::string SearchText() = 0;
  virtual void SetSearchText(const std::string& text) = 0;
  virtual bool Caps() = 0;
  virtual void SetCaps(bool value) = 0;
  virtual int FixedCols() = 0;
  virtual void SetFixedCols(int count) = 0;
  // The data grid's columns (nullptr: no grid).
  virtual shell::TGridColumns* GridColumns() = 0;
  // Bookmarks of the grid's selected rows, in selection order.
  virtual std::vector<db::TBookmark> SelectedRows() = 0;
  virtual void ClearSelection() = 0;
  // True when the table-path panel's text fits the window.
  virtual bool PathFits(const std::string& text) = 0;
  // Lets pending user-interface events run during a long command.
  virtual void ProcessEvents() = 0;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_MAIN_VIEW_H_
