/*
 * A row of tool buttons that move through and change the dataset behind a data source. kButtons
 * gives each button its object name, hint and glyph and is indexed by TNavigateBtn, so its order
 * must follow that enum. An inner data link calls UpdateButtons whenever the dataset opens or
 * closes, scrolls, changes, or changes edit state, and UpdateButtons enables each button from that
 * state. A click refreshes the state, asks the optional BeforeAction for consent, runs the action
 * under Guarded, refreshes again and calls OnClick. The bar holds a single bookmark, which is
 * cleared when the dataset's active state changes.
 */
#include "widgets/navigator_bar.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "widgets/nav_glyphs.h"
#include "widgets/prompts.h"

namespace widgets {

namespace {

struct ButtonInfo {
  const char* name;
  const char* hint;
  TGlyph glyph;
};

constexpr ButtonInfo kButtons[kNavigateButtonCount] = {
    {"nbsFirst", "First record", TGlyph::First},
    {"nbsPrior", "Prior record", TGlyph::Prior},
    {"nbsNext", "Next record", TGlyph::Next},
    {"nbsLast", "Last record", TGlyph::Last},
    {"nbsInsert", "Insert a new record", TGlyph::Insert},
    {"nbsDelete", "Delete the record", TGlyph::Delete},
    {"nbsEdit", "Edit the record", TGlyph::Edit},
    {"nbsPost", "Post the changes", TGlyph::Post},
    {"nbsCancel", "Cancel the changes", TGlyph::Cancel},
    {"nbsRefresh", "Refresh the data", TGlyph::Refresh},
    {"nbsPriorPage", "Prior page", TGlyph::PriorPage},
    {"nbsNextPage", "Next page", TGlyph::NextPage},
    {"nbsSaveBookmark", "Set a bookmark on this record", TGlyph::SaveBookmark},
    {"nbsRestoreBookmark", "Go back to the bookmark", TGlyph::RestoreBookmark},
    {"nbsRecordViewDialog", "Record view", TGlyph::RecordView},
    {"nbsLocateDialog", "Locate a field value", TGlyph::Locate},
    {"nbsFilterDialog", "Filter the records", TGlyph::Filter},
    {"nbsSearchDialog", "Search in an index", TGlyph::Search},
};

}  // namespace

// There is no range check: the button must be below kNavigateButtonCount.
const char* NavigateButtonName(TNavigateBtn button) { return kButtons[button].name; }
const char* NavigateButtonHint(TNavigateBtn button) { return kButtons[button].hint; }

class TwwNavigatorBar::TNavDataLink : public db::TDataLink {
 public:
  explicit TNavDataLink(TwwNavigatorBar* nav) : nav_(nav) {}

 protected:
  void ActiveChanged() override {
    // A bookmark taken before the dataset closed or reopened is dropped, so Restore stays disabled
    // until a new one is saved.
    nav_->bookmark_.clear();
    nav_->UpdateButtons();
  }
  void DataSetChanged() override { nav_->UpdateButtons(); }
  void DataSetScrolled(int) override { nav_->UpdateButtons(); }
  void EditingChanged() override { nav_->UpdateButtons(); }

 private:
  TwwNavigatorBar* nav_;
};

// The buttons are made in table order, so buttons_[i] always matches kButtons[i] and the bit i of
// the visible mask.
TwwNavigatorBar::TwwNavigatorBar(QWidget* parent) : QWidget(parent), link_(std::make_unique<TNavDataLink>(this)) {
  setObjectName(QStringLiteral("wwDBNavigator"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(1);
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    auto b = static_cast<TNavigateBtn>(i);
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(kButtons[i].name));
    button->setIcon(GlyphIcon(kButtons[i].glyph));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(QString::fromLatin1(kButtons[i].hint));
    button->setAutoRaise(false);
    // The buttons never take focus, so a click does not pull focus away from the control the user
    // was working in.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(26, 24);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QToolButton::clicked, this, [this, b] { BtnClick(b); });
    buttons_[i] = button;
    layout_->addWidget(button);
  }
  Arrange();
  UpdateButtons();
}

// Detaching the link first stops dataset notifications from reaching a bar that is being
// destroyed.
TwwNavigatorBar::~TwwNavigatorBar() { link_->SetDataSource(nullptr); }

db::TDataSource* TwwNavigatorBar::DataSource() const { return link_->DataSource(); }

void TwwNavigatorBar::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  DataSourceChanged(source);
  UpdateButtons();
}

db::TDataSet* TwwNavigatorBar::DataSet() const { return link_->DataSet(); }

void TwwNavigatorBar::SetVisibleButtons(TNavigateButtons buttons) {
  visible_ = buttons;
  Arrange();
}

void TwwNavigatorBar::Arrange() {
  // Bit i shows button i; for example, a mask of 0x0F shows only the first four table entries,
  // First, Prior, Next and Last.
  for (int i = 0; i < kNavigateButtonCount; ++i) buttons_[i]->setVisible((visible_ >> i) & 1u);
}

void TwwNavigatorBar::SetShowHint(bool value) {
  show_hint_ = value;
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    // Turning hints off clears each tooltip; turning them on restores the table's hint.
    buttons_[i]->setToolTip(value ? QString::fromLatin1(kButtons[i].hint) : QString());
  }
}

void TwwNavigatorBar::SetFlat(bool value) {
  for (QToolButton* b : buttons_) b->setAutoRaise(value);
}

void TwwNavigatorBar::UpdateButtons() {
  db::TDataSet* ds = DataSet();
  // With no active link or dataset every button ends up disabled: empty, bof and eof are forced
  // true, and each rule below also needs active, can_modify or editing.
  bool active = link_->Active() && ds != nullptr;
  bool editing = active && (ds->State() == db::dsEdit || ds->State() == db::dsInsert);
  bool can_modify = active && ds->CanModify();
  bool empty = !active || ds->IsEmpty();
  bool bof = !active || ds->Bof();
  bool eof = !active || ds->Eof();
  auto set = [&](TNavigateBtn b, bool on) { buttons_[b]->setEnabled(on); };
  set(nbsFirst, active && !bof);
  set(nbsPrior, active && !bof);
  set(nbsPriorPage, active && !bof);
  set(nbsNext, active && !eof);
  set(nbsLast, active && !eof);
  set(nbsNextPage, active && !eof);
  set(nbsInsert, can_modify && !editing);
  set(nbsDelete, can_modify && !empty);
  set(nbsEdit, can_modify && !editing && !empty);
  set(nbsPost, editing);
  set(nbsCancel, editing);
  set(nbsRefresh, active && !editing);
  set(nbsSaveBookmark, active && !empty);
  set(nbsRestoreBookmark, active && !bookmark_.empty());
  set(nbsRecordViewDialog, active);
  set(nbsLocateDialog, active);
  set(nbsFilterDialog, active);
  set(nbsSearchDialog, active);
}

void TwwNavigatorBar::BtnClick(TNavigateBtn button) {
  // The state is recomputed before the check, since the dataset may have moved since the last
  // notification, so a stale enabled button cannot run its action.
  UpdateButtons();
  if (!buttons_[button]->isEnabled()) return;
  if (BeforeAction) {
    bool allow = true;
    BeforeAction(button, allow);
    if (!allow) return;
  }
  // Once Guarded returns, the buttons are refreshed and OnClick runs, whether or not the action
  // succeeded.
  Guarded(this, [&] { DoAction(button); });
  UpdateButtons();
  if (OnClick) OnClick(button);
}

void TwwNavigatorBar::DoAction(TNavigateBtn button) {
  db::TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  switch (button) {
    case nbsFirst: ds->First(); break;
    case nbsPrior: ds->Prior(); break;
    case nbsNext: ds->Next(); break;
    case nbsLast: ds->Last(); break;
    // The page buttons move page_size_ records back or forward in one MoveBy call.
    case nbsPriorPage: ds->MoveBy(-page_size_); break;
    case nbsNextPage: ds->MoveBy(page_size_); break;
    case nbsInsert: ds->Insert(); break;
    case nbsDelete:
      // With confirm_delete_ off the record is deleted at once; otherwise it is deleted only when
      // the user confirms.
      if (!confirm_delete_ || Confirm(this, QStringLiteral("Delete record?"))) ds->Delete();
      break;
    case nbsEdit: ds->Edit(); break;
    case nbsPost: ds->Post(); break;
    case nbsCancel: ds->Cancel(); break;
    case nbsRefresh: ds->Refresh(); break;
    // Only one bookmark is kept; saving again replaces it.
    case nbsSaveBookmark: bookmark_ = ds->Bookmark(); break;
    case nbsRestoreBookmark:
      if (!bookmark_.empty()) ds->GotoBookmark(bookmark_);
      break;
    case nbsRecordViewDialog:
    case nbsLocateDialog:
    case nbsFilterDialog:
    // The four dialog buttons share OpenDialog, which gets the button to tell them apart.
    case nbsSearchDialog: OpenDialog(button); break;
  }
}

}  // namespace widgets
