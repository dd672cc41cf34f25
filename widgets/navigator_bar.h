// TwwNavigatorBar: a row of buttons that move and change the dataset of a data
// source: first, prior, next, last, prior and next page, insert, delete, edit,
// post, cancel, refresh, save and restore a bookmark, and the buttons of the
// record-view, locate, filter and search dialogs (which TwwDBNavigator
// opens; the bar alone leaves them to OpenDialog).  Each button carries a
// hint and is enabled only when its action makes sense (no "next" at the
// end, no "post" without an edit).  The buttons are named by their kind
// ("nbsFirst", ...), so tests and screenshots find them.
#ifndef TABULIX_WIDGETS_NAVIGATOR_BAR_H_
#define TABULIX_WIDGETS_NAVIGATOR_BAR_H_

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "dataset/data_source.h"
#include "dataset/dataset.h"

class QToolButton;
class QHBoxLayout;

namespace widgets {

enum TNavigateBtn {
  nbsFirst,
  nbsPrior,
  nbsNext,
  nbsLast,
  nbsInsert,
  nbsDelete,
  nbsEdit,
  nbsPost,
  nbsCancel,
  nbsRefresh,
  nbsPriorPage,
  nbsNextPage,
  nbsSaveBookmark,
  nbsRestoreBookmark,
  nbsRecordViewDialog,
  nbsLocateDialog,
  nbsFilterDialog,
  nbsSearchDialog,
};
constexpr int kNavigateButtonCount = nbsSearchDialog + 1;
using TNavigateButtons = unsigned;
constexpr TNavigateButtons NavButton(TNavigateBtn b) { return 1u << b; }
constexpr TNavigateButtons kAllNavigateButtons = (1u << kNavigateButtonCount) - 1;
// The four moves.
constexpr TNavigateButtons kMoveButtons =
    NavButton(nbsFirst) | NavButton(nbsPrior) | NavButton(nbsNext) | NavButton(nbsLast);

// The component name and hint of a button.
const char* NavigateButtonName(TNavigateBtn button);
const char* NavigateButtonHint(TNavigateBtn button);

class TwwNavigatorBar : public QWidget {
  Q_OBJECT

 public:
  using TClickEvent = std::function<void(TNavigateBtn button)>;
  using TBeforeActionEvent = std::function<void(TNavigateBtn button, bool& allow)>;

  explicit TwwNavigatorBar(QWidget* parent = nullptr);
  ~TwwNavigatorBar() override;

  db::TDataSource* DataSource() const;
  void SetDataSource(db::TDataSource* source);
  db::TDataSet* DataSet() const;

  TNavigateButtons VisibleButtons() const { return visible_; }
  void SetVisibleButtons(TNavigateButtons buttons);
  QToolButton* Button(TNavigateBtn button) const { return buttons_[button]; }
  // Records a page button moves (10).
  int PageSize() const { return page_size_; }
  void SetPageSize(int size) { page_size_ = size < 1 ? 1 : size; }
  bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool value);
  void SetFlat(bool value);
  // Ask "Delete record?" before deleting (default on).
  bool ConfirmDelete() const { return confirm_delete_; }
  void SetConfirmDelete(bool value) { confirm_delete_ = value; }

  // Runs a button's action (as a click does, when the button is enabled).
  void BtnClick(TNavigateBtn button);
  // Enables the buttons for the dataset's state and place.
  void UpdateButtons();
  bool BookmarkSaved() const { return !bookmark_.empty(); }

  // Before a button's action; `allow` false stops it.
  TBeforeActionEvent BeforeAction;
  // After a button's action.
  TClickEvent OnClick;

 protected:
  // A dialog button was clicked (the bar alone does nothing).
  virtual void OpenDialog(TNavigateBtn button) {}
  // The data source changed (SetDataSource).
  virtual void DataSourceChanged(db::TDataSource* source) {}

 private:
  class TNavDataLink;
  void DoAction(TNavigateBtn button);
  void Arrange();

  std::unique_ptr<TNavDataLink> link_;
  std::array<QToolButton*, kNavigateButtonCount> buttons_{};
  QHBoxLayout* layout_;
  TNavigateButtons visible_ = kAllNavigateButtons;
  int page_size_ = 10;
  bool show_hint_ = true;
  bool confirm_delete_ = true;
  db::TBookmark bookmark_;
};

}  // namespace widgets

#endif  // TABULIX_WIDGETS_NAVIGATOR_BAR_H_
