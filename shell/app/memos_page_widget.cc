// TMemosPageWidget: the Memos page and its blob commands.
#include "shell/app/memos_page_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "shell/app/main_window_parts.h"
#include "shell/app/startup.h"
#include "shell/prompt_service.h"

namespace app {

namespace fs = std::filesystem;
using namespace main_window_parts;

// The widgets of one tab.
struct TMemosPageWidget::TMemoTab {
  // The tab's page widget. After addTab the tab widget owns it, and RebuildTabs deletes it.
  QWidget* page = nullptr;
  // Read-only, unwrapped view of the hex dump in the hex font.
  QPlainTextEdit* edit = nullptr;
  // Shows the blob's size, with a note when it could not be read whole.
  QLabel* size = nullptr;
  QLabel* lines = nullptr;
  // The "Page:" caption, the two page buttons and the "N of M" label show only when the blob spans
  // more than one page.
  QLabel* page_caption = nullptr;
  QToolButton* next = nullptr;
  QToolButton* prior = nullptr;
  QLabel* page_label = nullptr;
};

// The buttons are built through AddPageButtons with the same names that TFrmMain::RefreshControls
// enables and disables. View, load, save and clear all act on the field of the tab active at click
// time.
TMemosPageWidget::TMemosPageWidget(TMainCore& core, TPageFrame& frame,
                                   std::function<void(int, const std::string&)> view_blob,
                                   std::function<void()> tab_changed, QWidget* parent)
    : QWidget(parent), core_(core), frame_(frame) {
  setObjectName("TabSheetBlobMgr");
  auto* layout = new QVBoxLayout(this);
  blob_pages_ = new QTabWidget(this);
  blob_pages_->setObjectName("BlobPageControl");
  layout->addWidget(blob_pages_, 1);
  auto* buttons = new QHBoxLayout;
  // view(kind) returns a callback that reads ActiveField when clicked, not when built, so it
  // follows tab changes.
  auto view = [this, view_blob](int kind) { return [this, view_blob, kind] { view_blob(kind, ActiveField()); }; };
  AddPageButtons(frame_, this, buttons,
                 {{"BtnAddToBlob", "&Load from file...", [this] { LoadBlob(); }, {}},
                  {"BtnSaveToFile", "&Save to file...", [this] { SaveBlob(); }, {}},
                  {"BtnViewAsBitmap", "&View as Bitmap...", view(0), {}},
                  {"BtnViewAsRichEdit", "&View as RichEdit...", view(1), {}},
                  {"BtnClear", "&Clear Memo...", [this] { ClearBlob(); }, {}}});
  buttons->addStretch(1);
  layout->addLayout(buttons);
  // The lambda drops the new index that currentChanged passes, since tab_changed takes none.
  connect(blob_pages_, &QTabWidget::currentChanged, this, [tab_changed] { tab_changed(); });
}

TMemosPageWidget::~TMemosPageWidget() = default;

std::string TMemosPageWidget::ActiveField() const {
  // Tab positions match model page positions because tabs are rebuilt whenever the count or any
  // field name differs. -1 (no tab) or any out-of-range index yields "".
  const int tab = blob_pages_->currentIndex();
  const std::vector<TMemoPage>& pages = core_.MemosPage().Pages();
  return tab >= 0 && tab < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(tab)].FieldName : std::string();
}

void TMemosPageWidget::RebuildTabs(const std::vector<TMemoPage>& pages) {
  // removeTab does not delete the page, so each page is deleted here. tabs_ is cleared afterwards,
  // because its pointers would dangle.
  while (blob_pages_->count() > 0) {
    QWidget* w = blob_pages_->widget(0);
    blob_pages_->removeTab(0);
    delete w;
  }
  tabs_.clear();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto tab = std::make_unique<TMemoTab>();
    const QString field = T(pages[i].FieldName);
    tab->page = new QWidget;
    tab->page->setObjectName("TabSheet" + field);
    auto* v = new QVBoxLayout(tab->page);
    v->setContentsMargins(2, 2, 2, 2);
    auto* head = new QLabel;
    head->setObjectName("LblMemoHeadings" + field);
    tab->edit = new QPlainTextEdit(tab->page);
    tab->edit->setObjectName("RichEdit" + field);
    tab->edit->setReadOnly(true);
    tab->edit->setFont(HexFont());
    tab->edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    SetHexHeadings(head, tab->edit);
    v->addWidget(head);
    v->addWidget(tab->edit, 1);
    auto* bottom = new QHBoxLayout;
    tab->size = new QLabel;
    tab->size->setToolTip("Blob Size in bytes");
    tab->lines = new QLabel;
    tab->lines->setToolTip("Total lines in hex view");
    tab->page_caption = new QLabel("Page: ");
    tab->next = new QToolButton;
    tab->next->setObjectName("SbnDownPage");
    tab->next->setToolTip("Next Page");
    // "Next" moves down through the blob, so it gets the down arrow.
    tab->next->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    tab->prior = new QToolButton;
    tab->prior->setObjectName("SbnPrevPage");
    tab->prior->setToolTip("Previous Page");
    tab->prior->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    tab->page_label = new QLabel("1 of 1");
    tab->page_label->setToolTip("Page information");
    bottom->addWidget(tab->size);
    bottom->addSpacing(40);
    bottom->addWidget(tab->lines);
    bottom->addStretch(1);
    bottom->addWidget(tab->page_caption);
    bottom->addWidget(tab->next);
    bottom->addWidget(tab->prior);
    bottom->addWidget(tab->page_label);
    v->addLayout(bottom);
    // The buttons capture the tab's position, not a pointer, and ask the model to move that page.
    // The model re-reads the blobs and notifies the view.
    const int index = static_cast<int>(i);
    connect(tab->next, &QToolButton::clicked, this, [this, index] { core_.MemosPage().NextPage(index); });
    connect(tab->prior, &QToolButton::clicked, this, [this, index] { core_.MemosPage().PriorPage(index); });
    blob_pages_->addTab(tab->page, field);
    tabs_.push_back(std::move(tab));
  }
}

bool TMemosPageWidget::Refresh() {
  const std::vector<TMemoPage>& pages = core_.MemosPage().Pages();
  // The tabs are rebuilt when their number or any title differs from the model's field names. This
  // result tells TFrmMain::Refresh when to show or hide the Memos tab.
  bool rebuild = pages.size() != tabs_.size();
  for (std::size_t i = 0; !rebuild && i < pages.size(); ++i) {
    rebuild = blob_pages_->tabText(static_cast<int>(i)) != T(pages[i].FieldName);
  }
  if (rebuild) RebuildTabs(pages);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TMemoPage& page = pages[i];
    TMemoTab& tab = *tabs_[i];
    // The dump is converted to text by TableCodec before comparison, so it is compared with what
    // the editor actually holds.
    const QString text = TableCodec(core_).ToText(page.Text);
    // Text is set only when it changed. An unchanged dump keeps the reader's scroll position, and
    // new text starts at the top.
    if (tab.edit->toPlainText() != text) {
      tab.edit->setPlainText(text);
      tab.edit->moveCursor(QTextCursor::Start);
    }
    const bool paged = page.Pages > 1;
    tab.next->setVisible(paged);
    tab.prior->setVisible(paged);
    tab.page_caption->setVisible(paged);
    tab.page_label->setVisible(paged);
    // On page 1 the prior button is disabled; on the last page the next button is.
    tab.prior->setEnabled(page.Page > 1);
    tab.next->setEnabled(page.Page < page.Pages);
    tab.page_label->setText(P(FormatThousands(page.Page) + " of " + FormatThousands(page.Pages)));
    // "byte" is used only for a size of exactly 1.
    tab.size->setText(P(FormatThousands(page.Size) + (page.Size == 1 ? " byte" : " bytes") +
                        (page.Readable ? "" : " (could not be read whole)")));
    tab.lines->setText(P(FormatThousands(page.Lines) + " lines"));
  }
  return rebuild;
}

// ---------------------------------------------------------------- blobs

void TMemosPageWidget::LoadBlob() {
  const std::string field = ActiveField();
  // Without an active blob tab no dialog opens. Of the files chosen only the first is loaded.
  if (field.empty()) return;
  shell::TFileDialogOptions options;
  options.title = "Load a file to the Blob field " + field + "...";
  // Filter entries come in description|pattern pairs.
  options.filter = "Windows Bitmap (*.bmp)|*.bmp|JPeg (*.jpg)|*.jpg|Gif (.gif)|*.gif|All Files (*.*)|*.*";
  const std::vector<std::string> files = shell::Prompts().OpenFileNames(options);
  if (!files.empty()) core_.MemosPage().LoadBlobFromFile(field, files.front());
}

void TMemosPageWidget::SaveBlob() {
  const std::string field = ActiveField();
  // The same checks the model makes are made here, so no file is asked for when there is nothing
  // to save.
  if (field.empty() || !core_.TableOpen() || core_.DBFTable().IsEmpty()) return;
  shell::TFileDialogOptions options;
  options.title = "Save Blob field " + field + " to a file...";
  options.filter = "All Files (*.*)|*.*";
  // The table's folder, not the program's working folder.
  options.folder = fs::path(core_.TablePath()).parent_path().string();
  const std::string file = shell::Prompts().SaveFileName(options);
  if (!file.empty()) core_.MemosPage().SaveBlobToFile(field, file);
}

void TMemosPageWidget::ClearBlob() {
  const std::string field = ActiveField();
  // The field is cleared at once, with no confirmation asked here.
  if (!field.empty()) core_.MemosPage().ClearBlob(field);
}

}  // namespace app
