/*
 * Puts a modal form over TIncrementalSearch. Execute needs a data source with an active dataset;
 * it builds a TwwSearchForm parented to the parent widget's top-level window, lets OnInitDialog
 * adjust it, and runs it. The form records the starting bookmark and order. It fills the search-by
 * list from the search's choices and calls Choose on each list change and Find on each edit, and a
 * read-only grid on the same data source shows where the search went. Its done override puts the
 * starting order back for every result, and the starting record only when the form is not
 * accepted.
 */
#include "widgets/search_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dataset/dataset.h"
#include "widgets/dataset_adapter.h"
#include "widgets/db_grid.h"
#include "widgets/prompts.h"

namespace widgets {

TwwSearchDialog::TwwSearchDialog(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("wwSearchDialog")); }

bool TwwSearchDialog::Execute() {
  db::TDataSet* ds = source_ != nullptr ? source_->DataSet() : nullptr;
  if (ds == nullptr || !ds->Active()) return false;
  QWidget* parent = qobject_cast<QWidget*>(this->parent());
  // The form is parented to the top-level window of the parent widget, not to the widget itself.
  TwwSearchForm form(*this, parent != nullptr ? parent->window() : nullptr);
  if (OnInitDialog) OnInitDialog(form);
  return form.exec() == QDialog::Accepted;
}

TwwSearchForm::TwwSearchForm(TwwSearchDialog& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
  setObjectName(QStringLiteral("wwSearchForm"));
  setWindowTitle(owner.caption_);
  db::TDataSet* ds = owner.source_->DataSet();
  start_ = ds->Bookmark();
  start_order_ = CurrentOrderName(ds);
  search_ = std::make_unique<TIncrementalSearch>(ds);

  auto* layout = new QGridLayout(this);
  auto* for_label = new QLabel(QStringLiteral("Search &for:"), this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("EdtSearchValue"));
  for_label->setBuddy(edit_);
  auto* by_label = new QLabel(QStringLiteral("Search &by:"), this);
  by_ = new QComboBox(this);
  by_->setObjectName(QStringLiteral("CbxSearchBy"));
  by_label->setBuddy(by_);
  // Captions are table bytes, turned into text by the owner's codec; item i stands for choice i,
  // which the index passed to Choose relies on.
  for (const TSearchChoice& c : search_->Choices()) by_->addItem(owner.codec_.ToText(c.Caption));
  // This runs before the signals are connected, so filling and selecting here call neither Choose
  // nor Find; with no choices Chosen is -1 and no item is selected.
  by_->setCurrentIndex(search_->Chosen());
  layout->addWidget(for_label, 0, 0);
  layout->addWidget(edit_, 0, 1);
  layout->addWidget(by_label, 1, 0);
  layout->addWidget(by_, 1, 1);

  grid_ = new TwwDBGrid(this);
  grid_->setObjectName(QStringLiteral("SearchGrid"));
  grid_->SetReadOnly(true);
  grid_->SetCodec(owner.codec_);
  grid_->SetDataSource(owner.source_);
  layout->addWidget(grid_, 2, 0, 1, 2);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("LblStatus"));
  layout->addWidget(status_, 3, 0, 1, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons, 4, 0, 1, 2);

  // A new search-by clears the edit, which fires textChanged with an empty text; Find returns true
  // for it, so the status line is cleared.
  connect(by_, &QComboBox::currentIndexChanged, this, [this](int index) {
    Guarded(this, [&] { search_->Choose(index); });
    edit_->clear();
    edit_->setFocus();
  });
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    bool found = false;
    // The typed text goes to table bytes through the owner's codec before the search.
    Guarded(this, [&] { found = search_->Find(owner_.codec_.ToBytes(text)); });
    status_->setText(found || text.isEmpty() ? QString() : QStringLiteral("Not found."));
  });
  // Because the list was filled before the connections, the first choice is applied here by hand,
  // so a chosen order is the dataset's order before the first keystroke.
  Guarded(this, [&] { search_->Choose(search_->Chosen()); });
  edit_->setFocus();
  resize(600, 420);
}

TwwSearchForm::~TwwSearchForm() = default;

// OK and Cancel both end in done, through accept and reject, so the restoring below runs on every
// close.
void TwwSearchForm::done(int result) {
  db::TDataSet* ds = owner_.source_->DataSet();
  Guarded(this, [&] {
    if (ds == nullptr || !ds->Active()) return;
    // An empty start bookmark skips the return to the starting record.
    if (result != QDialog::Accepted && !start_.empty()) ds->GotoBookmark(start_);
    // The order is put back whether or not the form was accepted, so OK keeps the found record
    // under the old order.
    SetOrderName(ds, start_order_);
  });
  QDialog::done(result);
}

}  // namespace widgets
