/*
 * Builds the help window on a TManualCatalog: a pane listing the contents or the pages a search
 * found, a text browser that renders the Markdown pages, and a bar with Back, Forward, Contents
 * and a search field. Each list item carries its page's file name under kFileRole. ShowPage turns
 * "file.md#anchor" into a local URL in the catalog's folder, then selects the matching item.
 * Pictures are rescaled to the viewport's width whenever a page loads or the viewport resizes, and
 * the contents pane is sized to its widest title until the user drags the splitter. TopicOfWindow
 * and ShowHelpTopic map a window to its topic and reuse one help window per asking window.
 */
#include "help/ui/help_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QResizeEvent>
#include <QFontMetrics>

#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "settings/program_folder.h"

namespace help {

namespace {

// Holds each item's page file name; ShowPage compares it against this to select the page's row.
constexpr int kFileRole = Qt::UserRole;

// Converts UTF-8 bytes, passing the string's length explicitly.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// "help::THelpWindow" becomes "THelpWindow"; a name without "::" is returned unchanged, because
// topics are plain class names.
std::string ClassNameWithoutNamespace(const char* name) {
  std::string text(name);
  const std::size_t colons = text.rfind("::");
  return colons == std::string::npos ? text : text.substr(colons + 2);
}

// Pictures wider than the page are shown at the page's width (keeping their proportions), so a
// page never needs a horizontal scroll bar for its screenshots.
void FitImages(QTextBrowser* browser) {
  QTextDocument* document = browser->document();
  // The page's usable width is the viewport less the document margin on both sides and 8 pixels of
  // slack; the GUI test computes the same value.
  const qreal room = browser->viewport()->width() - 2 * document->documentMargin() - 8;
  // A viewport under 50 pixels wide leaves pictures as they are; the resize filter fits them once
  // the viewport grows.
  if (room < 50) return;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat image = fragment.charFormat().toImageFormat();
      const QVariant resource = document->resource(QTextDocument::ImageResource, QUrl(image.name()));
      // A picture resource may be held as a QImage or a QPixmap, so the size comes from whichever
      // of the two is valid.
      const QSize natural = resource.value<QImage>().size().isValid() ? resource.value<QImage>().size()
                                                                       : resource.value<QPixmap>().size();
      if (!natural.isValid() || natural.width() <= 0) continue;
      // Example: a 1200x800 picture with 700 of room becomes 700 wide and 800*700/1200 ≈ 466.7
      // high; a 400-pixel picture stays 400.
      const qreal width = std::min<qreal>(natural.width(), room);
      // A picture already at that width is not rewritten, so repeated calls from the resize filter
      // change nothing.
      if (qFuzzyCompare(image.width(), width)) continue;
      image.setWidth(width);
      image.setHeight(natural.height() * width / natural.width());
      // The cursor selects exactly the picture's fragment, so only its character format is
      // replaced.
      QTextCursor cursor(document);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(image);
    }
  }
}

}  // namespace

// The catalog reads the folder before any widget exists. Qt::Window makes this a top-level window
// even when it has a parent, so it is owned by the asking window and shown in front of it.
THelpWindow::THelpWindow(const std::string& folder, QWidget* parent) : QWidget(parent, Qt::Window), catalog_(folder) {
  setObjectName("FrmHelp");
  setWindowTitle("Tabulix PRO Help");
  setAttribute(Qt::WA_DeleteOnClose);

  back_ = new QToolButton(this);
  back_->setObjectName("BtnBack");
  back_->setText("Back");
  back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  forward_ = new QToolButton(this);
  forward_->setObjectName("BtnForward");
  forward_->setText("Forward");
  forward_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  forward_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  contents_ = new QToolButton(this);
  contents_->setObjectName("BtnContents");
  contents_->setText("Contents");
  contents_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  search_ = new QLineEdit(this);
  search_->setObjectName("EdtSearch");
  search_->setPlaceholderText("Search the manual");
  search_->setClearButtonEnabled(true);

  auto* bar = new QHBoxLayout;
  bar->addWidget(back_);
  bar->addWidget(forward_);
  bar->addWidget(contents_);
  bar->addSpacing(12);
  bar->addWidget(search_, 1);

  auto* side = new QWidget(this);
  auto* side_layout = new QVBoxLayout(side);
  side_layout->setContentsMargins(0, 0, 0, 0);
  list_title_ = new QLabel("Contents", side);
  list_title_->setObjectName("LblList");
  list_ = new QListWidget(side);
  list_->setObjectName("LstPages");
  // A title longer than the pane wraps onto a second line rather than being cut.
  list_->setWordWrap(true);
  // Elision is turned off together with word wrap, so a long title wraps instead of ending in
  // "...".
  list_->setTextElideMode(Qt::ElideNone);
  // The list lays out again on every resize, so wrapping follows the pane's width.
  list_->setResizeMode(QListView::Adjust);
  side_layout->addWidget(list_title_);
  side_layout->addWidget(list_, 1);

  browser_ = new QTextBrowser(this);
  browser_->setObjectName("Browser");
  // Links to external sources open outside the window, while links between pages still navigate
  // inside the browser and its history.
  browser_->setOpenExternalLinks(true);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(side);
  splitter->addWidget(browser_);
  splitter->setStretchFactor(1, 1);
  // These are only starting sizes; FitContentsPane sets the real ones from the titles.
  splitter->setSizes({250, 750});
  splitter_ = splitter;
  // After any drag, FitContentsPane stops changing the pane's width.
  connect(splitter, &QSplitter::splitterMoved, this, [this] { pane_moved_ = true; });
  // Resizes of the viewport reach eventFilter, which refits the pictures.
  browser_->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(splitter, 1);

  connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  // Clearing the field first also triggers textChanged's ShowContents; after that, the contents
  // page itself is shown.
  connect(contents_, &QToolButton::clicked, this, [this] {
    search_->clear();
    ShowContents();
    ShowPage("index.md");
  });
  // A search runs only on Enter; emptying the field, including with its clear button, restores the
  // contents without Enter.
  connect(search_, &QLineEdit::returnPressed, this, [this] { Search(search_->text()); });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.trimmed().isEmpty()) ShowContents();
  });
  // Both activation (Enter or double click) and a single click open the item's page.
  connect(list_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { ShowPage(item->data(kFileRole).toString().toStdString()); });
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { ShowPage(item->data(kFileRole).toString().toStdString()); });
  connect(browser_, &QTextBrowser::backwardAvailable, this, [this] { UpdateButtons(); });
  // A newly loaded page has its pictures fitted at once, even if the viewport never resizes.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] { FitImages(browser_); });
  connect(browser_, &QTextBrowser::forwardAvailable, this, [this] { UpdateButtons(); });

  // The window fits the screen it opens on.
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  // With no screen, a 1024x768 area is assumed.
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // At most 960x720, leaving 40 and 60 pixels of the available area spare; for example, an
  // available area of 1366x728 gives 960x668.
  resize(std::min(960, area.width() - 40), std::min(720, area.height() - 60));

  // The contents are listed before the pane is sized, because the pane's width is measured from
  // their titles.
  ShowContents();
  FitContentsPane();
  // An empty catalog means no index.md was found; ShowPage then returns early, so this message
  // stays on screen.
  if (!catalog_.Available()) {
    search_->setEnabled(false);
    contents_->setEnabled(false);
    browser_->setHtml(
        "<h1>The manual is not installed</h1><p>Its pages were not found beside the program "
        "(manual/, ../share/tabulix/manual/ or ../../share/tabulix/manual/ from the program's folder).</p>");
  }
  UpdateButtons();
}

void THelpWindow::ShowContents() {
  list_title_->setText("Contents");
  list_->clear();
  for (const TManualEntry& entry : catalog_.Entries()) {
    auto* item = new QListWidgetItem(Q(entry.Title), list_);
    item->setData(kFileRole, Q(entry.File));
    item->setToolTip(Q(entry.Title));
  }
}

void THelpWindow::Search(const QString& words) {
  // Fills the field when the search is called directly, as the test does; the resulting
  // textChanged acts only on empty text.
  search_->setText(words);
  if (words.trimmed().isEmpty()) {
    ShowContents();
    return;
  }
  // toStdString gives UTF-8, which the catalog's word comparison receives.
  const std::vector<TSearchHit> hits = catalog_.Search(words.toStdString());
  list_title_->setText(hits.empty() ? QString("No page holds \"%1\"").arg(words.trimmed())
                                    : QString("Pages holding \"%1\"").arg(words.trimmed()));
  list_->clear();
  for (const TSearchHit& hit : hits) {
    auto* item = new QListWidgetItem(Q(hit.Title), list_);
    item->setData(kFileRole, Q(hit.File));
    // The tooltip shows the line where the words first occur.
    item->setToolTip(Q(hit.Excerpt));
  }
  // The catalog ranks hits by occurrences, so the page with the most occurrences is shown.
  if (!hits.empty()) ShowPage(hits.front().File);
}

void THelpWindow::ShowPage(const std::string& page) {
  if (!catalog_.Available()) return;
  // An empty page means index.md. For example, "calculate.md#totals" splits into file
  // "calculate.md" and anchor "totals".
  std::string file = page.empty() ? std::string("index.md") : page;
  std::string anchor;
  if (const std::size_t hash = file.find('#'); hash != std::string::npos) {
    anchor = file.substr(hash + 1);
    file.resize(hash);
  }
  // The folder is joined to the file directly, so it must end in "/", as FindManualFolder's result
  // does.
  QUrl url = QUrl::fromLocalFile(Q(catalog_.Folder() + file));
  if (!anchor.empty()) url.setFragment(Q(anchor));
  // Forces Markdown rendering whatever the extension; each call adds to the browser's history,
  // which Back and Forward walk.
  browser_->setSource(url, QTextDocument::MarkdownResource);
  // Selects the file's row if the list holds it; a search list may not, and then the selection
  // stays as it was.
  for (int i = 0; i < list_->count(); ++i) {
    if (list_->item(i)->data(kFileRole).toString() == Q(file)) {
      list_->setCurrentRow(i);
      break;
    }
  }
  UpdateButtons();
}

void THelpWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitContentsPane();
}

bool THelpWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == browser_->viewport() && event->type() == QEvent::Resize) {
    FitImages(browser_);
    // Fitting may bring or take away the vertical scroll bar, which changes the width once more.
    QMetaObject::invokeMethod(this, [this] { FitImages(browser_); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void THelpWindow::FitContentsPane() {
  // Nothing to fit before the splitter exists, at zero width, or after the user has placed the
  // splitter.
  if (splitter_ == nullptr || width() <= 0 || pane_moved_) return;
  int widest = list_title_->sizeHint().width();
  const QFontMetrics metrics(list_->font());
  for (int i = 0; i < list_->count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(list_->item(i)->text()));
  // Room for the item's margins and a vertical scroll bar.
  widest += 2 * list_->frameWidth() + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
  const int total = splitter_->width() > 0 ? splitter_->width() : width();
  // Capped at two fifths of the width: a 960-pixel window caps the pane at 384, so a widest title
  // of 300 gives 300.
  const int side = std::min(widest, total * 2 / 5);
  const QList<int> sizes = splitter_->sizes();
  // An unchanged width is not set again.
  if (!sizes.isEmpty() && sizes.front() == side) return;
  splitter_->setSizes({side, std::max(1, total - side)});
}

// fileName keeps only the last path segment, so ".../calculate.md#totals" gives "calculate.md".
std::string THelpWindow::CurrentPage() const { return browser_->source().fileName().toStdString(); }

void THelpWindow::UpdateButtons() {
  back_->setEnabled(browser_->isBackwardAvailable());
  forward_->setEnabled(browser_->isForwardAvailable());
}

std::string TopicOfWindow(const QWidget* window) {
  if (window == nullptr) return "Contents";
  // Walks from the window's own class up through its bases, so a subclass of a window with a page
  // gets that page; for a plain QDialog none of QDialog, QWidget or QObject matches, and the
  // object name decides.
  for (const QMetaObject* meta = window->metaObject(); meta != nullptr; meta = meta->superClass()) {
    const std::string name = ClassNameWithoutNamespace(meta->className());
    if (!PageOfTopic(name).empty()) return name;
  }
  const std::string name = window->objectName().toStdString();
  if (!PageOfTopic(name).empty()) return name;
  return "Contents";
}

THelpWindow* ShowHelpTopic(const std::string& topic, QWidget* asker) {
  // The help window belongs to the asker's top-level window; only that window's direct children
  // are searched, so F1 pressed again reuses the same help window.
  QWidget* owner = asker != nullptr ? asker->window() : nullptr;
  THelpWindow* window = owner != nullptr ? owner->findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (window == nullptr) {
    // The new window is parented to the owner, so it closes with it; the manual is looked up from
    // the executable's folder.
    window = new THelpWindow(FindManualFolder(settings::ExecutableFolder()), owner);
  }
  // An unknown topic yields an empty page, which ShowPage shows as index.md.
  window->ShowPage(PageOfTopic(topic));
  window->show();
  // Raising and activating bring a reused window back in front of its owner.
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace help
