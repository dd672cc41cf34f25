/*
 * Builds the library's widgets on Qt classes. Each event widget's constructor ties a Qt signal, or
 * a click watcher over the widget and its parts, to ForwardEvent; value widgets carry only a
 * Value. The TWidgetFactory singleton creates the widgets. A new widget gets the owner as parent
 * when the owner is a widget, and is otherwise deleted when the owner is destroyed; it then
 * receives its WidgetEvents or Value. CreateSlot picks a creator by index, following the row order
 * of kWidgetSlots, whose rows name each widget and the events it forwards.
 */
#include "widgets/widget_factory.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <memory>

#include "rtl/exceptions.h"
#include "rtl/float_text.h"

namespace widgets {

namespace {

// Passes a left click released on the widget, or on one of the parts it is
// made of (the edit of a spin box, the view of a list), to `forward`, once.
class ClickWatcher : public QObject {
 public:
  // The watcher is a child of the widget, so it is deleted with it. Only the parts that exist now
  // get the filter, so parts added after construction are not watched.
  ClickWatcher(QWidget* widget, std::function<void()> forward) : QObject(widget), widget_(widget), forward_(std::move(forward)) {
    widget->installEventFilter(this);
    for (QWidget* part : widget->findChildren<QWidget*>()) part->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The release point is taken in the widget's coordinates even when a part received the
      // event, so a release anywhere over the whole widget counts, and one dragged off it does
      // not.
      QPoint at = widget_->mapFromGlobal(mouse->globalPosition().toPoint());
      // A release reaches the part and then, unless taken, the widget: once.
      if (mouse->button() == Qt::LeftButton && widget_->rect().contains(at) && mouse->timestamp() != last_) {
        // A release that a part does not take reaches the widget with the same timestamp, so
        // remembering the timestamp forwards the click once. last_ starts with all bits set so the
        // first release is not skipped.
        last_ = mouse->timestamp();
        forward_();
      }
    }
    // The event is never consumed: the part and the widget still handle it as usual.
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* widget_;
  std::function<void()> forward_;
  quint64 last_ = ~quint64{0};
};

template <class W>
void ForwardClicks(W* widget) {
  // The lambda holds a raw pointer to the widget, which lives at least as long as the watcher, its
  // child.
  new ClickWatcher(widget, [widget] { widget->ForwardEvent(); });
}

// Gives a widget its owner: as parent when the owner is a window, else it
// goes with the owner.
template <class W>
W* Own(W* widget, QObject* owner) {
  // A widget made without a parent, because the owner is not a window, is deleted when the owner
  // is; with a parent, Qt's parent-child ownership deletes it. The widget is the connection's
  // context, so if the widget is deleted first the connection goes with it.
  if (widget->parent() == nullptr && owner != nullptr) {
    QObject::connect(owner, &QObject::destroyed, widget, [widget] { delete widget; });
  }
  return widget;
}

// Returns null for a null owner or one that is not a widget, which leaves the new widget without a
// parent.
QWidget* WindowOf(QObject* owner) { return qobject_cast<QWidget*>(owner); }

// Qt's form of a filter written "Text|*.x;*.y|Other|*.z".
QString QtFilter(const QString& filter) {
  QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Parts are taken in text/patterns pairs, and a trailing text without patterns is dropped. For
  // example, "Tables|*.dbf;*.ntx|All|*.*" becomes "Tables (*.dbf *.ntx);;All (*.*)". A text that
  // already holds "(" is kept as written.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString text = parts[i];
    out << (text.contains(QLatin1Char('(')) ? text : text + QStringLiteral(" (") + patterns + QStringLiteral(")"));
  }
  return out.join(QStringLiteral(";;"));
}

}  // namespace

// ---------------------------------------------------------------- building blocks

bool TOpenDialog::Execute() {
  // The parent is used only when it is a widget; otherwise the dialog has none.
  QFileDialog dialog(qobject_cast<QWidget*>(parent()), Title, InitialDir, QtFilter(Filter));
  dialog.setFileMode(MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!DefaultExt.isEmpty()) dialog.setDefaultSuffix(DefaultExt);
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
  // A cancelled dialog or an empty selection returns false and leaves Files and FileName as they
  // were.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  Files = dialog.selectedFiles();
  // FileName takes the first selected file, also when several are chosen.
  FileName = Files.first();
  return true;
}

TOutlookList::TOutlookList(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("OutlookList"));
  setViewMode(QListView::IconMode);
  // Icons flow top to bottom without wrapping, which gives a single column.
  setFlow(QListView::TopToBottom);
  setMovement(QListView::Static);
  setSpacing(6);
  setWrapping(false);
}

TOutlookListItem::TOutlookListItem(TOutlookList* list, int value)
    : QObject(list), Value(value), list_(list), item_(new QListWidgetItem(list)) {
  // The value is kept on the list row under Qt::UserRole so it can be read back from the row; the
  // QObject part is a child of the list.
  item_->setData(Qt::UserRole, value);
}

TStyledLabel::TStyledLabel(QWidget* parent) : QLabel(parent) {
  ShadeColor = palette().color(QPalette::Shadow);
  HighlightColor = palette().color(QPalette::Light);
}

void TStyledLabel::paintEvent(QPaintEvent*) {
  // The text is drawn as a path: the extrusion layers first, each shifted d pixels right and down,
  // then the face, then a 1-pixel outline.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = font();
  QFontMetrics fm(f);
  int depth = ExtrudeDepth;
  // The area leaves room inside the contents rectangle for the deepest layer's shift.
  QRect area = contentsRect().adjusted(0, 0, -depth, -depth);
  int x = area.left();
  int width = fm.horizontalAdvance(text());
  if (alignment() & Qt::AlignHCenter) x = area.left() + (area.width() - width) / 2;
  else if (alignment() & Qt::AlignRight) x = area.right() - width;
  int y = area.top() + fm.ascent();
  if (alignment() & Qt::AlignBottom) y = area.bottom() - fm.descent();
  else if (alignment() & Qt::AlignVCenter) y = area.top() + (area.height() + fm.ascent() - fm.descent()) / 2;
  QPainterPath path;
  path.addText(x, y, f, text());
  QColor face = palette().color(QPalette::WindowText);
  // Without a far colour, the extrusion starts from the text colour.
  QColor far_color = ExtrudeFar.isValid() ? ExtrudeFar : face;
  // The extrusion, far layer first, each layer nearer and lighter.
  for (int d = depth; d >= 1; --d) {
    // t runs from 0 at the far layer to 1 at the nearest. With depth 4, layers d = 4, 3, 2, 1 get
    // t = 0, 1/3, 2/3, 1. With depth 1, the single layer takes the near colour, and depth 0 draws
    // no layer.
    double t = depth > 1 ? double(depth - d) / double(depth - 1) : 1.0;
    QColor c = QColor::fromRgbF(far_color.redF() + (ExtrudeNear.redF() - far_color.redF()) * t,
                                far_color.greenF() + (ExtrudeNear.greenF() - far_color.greenF()) * t,
                                far_color.blueF() + (ExtrudeNear.blueF() - far_color.blueF()) * t);
    p.fillPath(path.translated(d, d), c);
  }
  // The face is filled last so it covers the extrusion.
  p.fillPath(path, face);
  p.setPen(QPen(OutlineColor, 1));
  p.drawPath(path);
}

// The layout created with the group box as parent becomes the box's layout, which SetItems fills.
TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this)) { new QVBoxLayout(this); }

void TRadioGroup::SetItems(const QStringList& items) {
  // Old buttons are removed and deleted first, so calling SetItems again replaces the items
  // instead of adding to them.
  for (QAbstractButton* b : group_->buttons()) {
    group_->removeButton(b);
    delete b;
  }
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    layout()->addWidget(b);
    // Button ids are the item indexes, so ItemIndex gives the checked item's index, or -1 when
    // none is checked.
    group_->addButton(b, i);
  }
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }
// Returns null for an index with no button.
QRadioButton* TRadioGroup::Button(int index) const { return qobject_cast<QRadioButton*>(group_->button(index)); }

// The label shares the edit's parent instead of being its child, so it can sit outside the edit;
// it is deleted later, when the edit is destroyed.
TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent), label_(new QLabel(parent)) {
  label_->setObjectName(QStringLiteral("EditLabel"));
  label_->setBuddy(this);
  connect(this, &QObject::destroyed, label_, &QObject::deleteLater);
}

void TLabeledEdit::PlaceLabel() {
  label_->adjustSize();
  // Both positions are in the parent's coordinates. The label's left edge lines up with the edit,
  // and its bottom is 2 pixels above the edit's top.
  label_->move(x(), y() - label_->height() - 2);
}
void TLabeledEdit::moveEvent(QMoveEvent* event) {
  QLineEdit::moveEvent(event);
  PlaceLabel();
}
void TLabeledEdit::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  // On show, the label is fitted to its text again and moved before it is made visible; it hides
  // with the edit.
  PlaceLabel();
  label_->show();
}
void TLabeledEdit::hideEvent(QHideEvent* event) {
  QLineEdit::hideEvent(event);
  label_->hide();
}

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
  static const std::pair<const char*, QColor> kColors[] = {
      {"Black", QColor(0, 0, 0)},       {"Maroon", QColor(128, 0, 0)},   {"Green", QColor(0, 128, 0)},
      {"Olive", QColor(128, 128, 0)},   {"Navy", QColor(0, 0, 128)},     {"Purple", QColor(128, 0, 128)},
      {"Teal", QColor(0, 128, 128)},    {"Gray", QColor(128, 128, 128)}, {"Silver", QColor(192, 192, 192)},
      {"Red", QColor(255, 0, 0)},       {"Lime", QColor(0, 255, 0)},     {"Yellow", QColor(255, 255, 0)},
      {"Blue", QColor(0, 0, 255)},      {"Fuchsia", QColor(255, 0, 255)}, {"Aqua", QColor(0, 255, 255)},
      {"White", QColor(255, 255, 255)}, {"Money Green", QColor(192, 220, 192)}, {"Sky Blue", QColor(166, 202, 240)},
      {"Cream", QColor(255, 251, 240)}, {"Medium Gray", QColor(160, 160, 164)}};
  for (const auto& [name, color] : kColors) {
    QPixmap swatch(14, 14);
    swatch.fill(color);
    // The colour is stored as item data, which Selected reads back. With no current item, Selected
    // gives an invalid QColor.
    addItem(QIcon(swatch), QString::fromLatin1(name), color);
  }
}

QColor TColorBox::Selected() const { return currentData().value<QColor>(); }

TDriveToolBar::TDriveToolBar(QWidget* parent) : QToolBar(parent) {
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Volumes that are invalid or not ready get no button. Each button's data holds the volume's
    // root path.
    if (!volume.isValid() || !volume.isReady()) continue;
    QAction* a = addAction(volume.rootPath());
    a->setData(volume.rootPath());
    a->setToolTip(volume.displayName());
  }
}

TShellToolBar::TShellToolBar(QWidget* parent) : QToolBar(parent) {
  const std::pair<const char*, QStandardPaths::StandardLocation> kPlaces[] = {
      {"Home", QStandardPaths::HomeLocation},
      {"Desktop", QStandardPaths::DesktopLocation},
      {"Documents", QStandardPaths::DocumentsLocation},
      {"Downloads", QStandardPaths::DownloadLocation}};
  for (const auto& [name, place] : kPlaces) {
    QString path = QStandardPaths::writableLocation(place);
    // A place with no writable location on this system gets no button; the button's data and
    // tooltip hold the path.
    if (path.isEmpty()) continue;
    QAction* a = addAction(QString::fromLatin1(name));
    a->setData(path);
    a->setToolTip(path);
  }
}

TExplorerListView::TExplorerListView(QWidget* parent) : QListView(parent), model_(new QFileSystemModel(this)) {
  // The model watches the home folder, and the view starts there.
  model_->setRootPath(QDir::homePath());
  setModel(model_);
  setRootIndex(model_->index(QDir::homePath()));
}

TExplorerTreeView::TExplorerTreeView(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  // The tree shows only folders, without "." and "..", starting from the top of the file system;
  // every column but the name is hidden.
  model_->setRootPath(QString());
  setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) hideColumn(column);
}

// ---------------------------------------------------------------- the widgets

TWidgetBevel::TWidgetBevel(QWidget* p) : TEventWidget(p) {
  setFrameStyle(QFrame::Box | QFrame::Sunken);
  // The bevel is a sunken box frame whose clicks go through the watcher.
  ForwardClicks(this);
}
TWidgetBitBtn::TWidgetBitBtn(QWidget* p) : TEventWidget(p) {
  // Every click of the button forwards the event.
  connect(this, &QPushButton::clicked, this, [this] { ForwardEvent(); });
}
TWidgetButton::TWidgetButton(QWidget* p) : TEventWidget(p) {
  connect(this, &QPushButton::clicked, this, [this] { ForwardEvent(); });
}
TWidgetCheckBox::TWidgetCheckBox(QWidget* p) : TEventWidget(p) {
  connect(this, &QCheckBox::clicked, this, [this] { ForwardEvent(); });
}
TWidgetComboBox::TWidgetComboBox(QWidget* p) : TEventWidget(p) {
  // activated comes only from the user choosing an item, not from code changing the index.
  connect(this, &QComboBox::activated, this, [this] { ForwardEvent(); });
}
TWidgetControlBar::TWidgetControlBar(QWidget* p) : TEventWidget(p) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  // The layout created with the bar as parent becomes the bar's layout.
  new QHBoxLayout(this);
  ForwardClicks(this);
}
TWidgetCoolBar::TWidgetCoolBar(QWidget* p) : TEventWidget(p) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  new QVBoxLayout(this);
  ForwardClicks(this);
}
TWidgetDateTimePicker::TWidgetDateTimePicker(QWidget* p) : TEventWidget(p) {
  // The picker opens a calendar popup, and clicks on any of its parts are forwarded.
  setCalendarPopup(true);
  ForwardClicks(this);
}
TWidgetDBCheckBox::TWidgetDBCheckBox(QWidget* p) : TEventWidget(p) {
  connect(this, &QCheckBox::clicked, this, [this] { ForwardEvent(); });
}
TWidgetDBComboBox::TWidgetDBComboBox(QWidget* p) : TEventWidget(p) {
  connect(this, &QComboBox::activated, this, [this] { ForwardEvent(); });
}
TWidgetDBDateTimePicker::TWidgetDBDateTimePicker(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetDBEdit::TWidgetDBEdit(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetDBListBox::TWidgetDBListBox(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetDBMemo::TWidgetDBMemo(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetDBRadioGroup::TWidgetDBRadioGroup(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetDBRichEdit::TWidgetDBRichEdit(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetDBText::TWidgetDBText(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetEdit::TWidgetEdit(QWidget* p) : TEventWidget(p) {
  ForwardClicks(this);
  // Besides clicks, every text change forwards the event, including one made by code, matching the
  // slot's "Click, Change".
  connect(this, &QLineEdit::textChanged, this, [this] { ForwardEvent(); });
}
TWidgetfcLabel::TWidgetfcLabel(QWidget* p) : TEventWidget(p) {
  setEnabled(true);
  // With the defaults set below, the label shows bold 20-point green text centred at the top over
  // a transparent background, extruded four layers from the same green to silver, with a black
  // outline.
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(0, 128, 0));
  setPalette(pal);
  QFont f = font();
  f.setPointSize(20);
  f.setBold(true);
  setFont(f);
  setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  setWordWrap(false);
  LineSpacing = 5;
  OutlineColor = Qt::black;
  ShadeColor = palette().color(QPalette::Shadow);
  HighlightColor = palette().color(QPalette::Light);
  Shadow = false;
  ExtrudeDepth = 4;
  ExtrudeFar = QColor(0, 128, 0);
  ExtrudeNear = QColor(192, 192, 192);
  ForwardClicks(this);
}
// The folder browser forwards no events, and its owner may be any QObject.
TWidgetFolderBrowser::TWidgetFolderBrowser(QObject* owner) : TValueWidget(owner) {}
TWidgetForm::TWidgetForm(QWidget* p) : TEventWidget(p) {
  setFrameStyle(QFrame::NoFrame);
  setAutoFillBackground(true);
  // The form draws its own background and has no frame.
  ForwardClicks(this);
}
TWidgetGroupBox::TWidgetGroupBox(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetImage::TWidgetImage(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetLabel::TWidgetLabel(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetLabeledEdit::TWidgetLabeledEdit(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetListView::TWidgetListView(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetMenuItem::TWidgetMenuItem(QObject* owner) : TEventWidget(owner) {
  // A menu item forwards the event when triggered from a menu, a shortcut or trigger().
  connect(this, &QAction::triggered, this, [this] { ForwardEvent(); });
}
TWidgetOpenDialog::TWidgetOpenDialog(QObject* owner) : TValueWidget(owner) {}
TWidgetPageControl::TWidgetPageControl(QWidget* p) : TValueWidget(p) {}
TWidgetPanel::TWidgetPanel(QWidget* p) : TEventWidget(p) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  ForwardClicks(this);
}
TWidgetPopupMenu::TWidgetPopupMenu(QWidget* p) : TEventWidget(p) {
  // A popup menu forwards the event just before it is shown, which is its slot's "Popup" event.
  connect(this, &QMenu::aboutToShow, this, [this] { ForwardEvent(); });
}
TWidgetProgressBar::TWidgetProgressBar(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetRadioGroup::TWidgetRadioGroup(QWidget* p) : TEventWidget(p) {
  // A click on any button of the group forwards the event.
  connect(Group(), &QButtonGroup::idClicked, this, [this] { ForwardEvent(); });
}
TWidgetScrollBar::TWidgetScrollBar(QWidget* p) : TEventWidget(p) {
  // valueChanged fires for a value set by code as well as for one set by the user.
  connect(this, &QScrollBar::valueChanged, this, [this] { ForwardEvent(); });
}
TWidgetScrollBox::TWidgetScrollBox(QWidget* p) : TValueWidget(p) { setWidgetResizable(true); }
TWidgetSpeedButton::TWidgetSpeedButton(QWidget* p) : TEventWidget(p) {
  setAutoRaise(true);
  connect(this, &QToolButton::clicked, this, [this] { ForwardEvent(); });
}
TWidgetSpinEdit::TWidgetSpinEdit(QWidget* p) : TEventWidget(p) {
  // Every value change of the spin box, from the user or from code, forwards the event.
  connect(this, &QSpinBox::valueChanged, this, [this] { ForwardEvent(); });
}
TWidgetSplitter::TWidgetSplitter(QWidget* p) : TEventWidget(p) {
  // Its own colour: the face colour of buttons.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  // The splitter is a 4-pixel strip with the horizontal resize cursor, and its Window colour is
  // set to the button colour.
  setFixedWidth(4);
  setCursor(Qt::SplitHCursor);
  ForwardClicks(this);
}
TWidgetStatusBar::TWidgetStatusBar(QWidget* p) : TValueWidget(p) {}
TWidgetStDBBarCode::TWidgetStDBBarCode(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetTabSheet::TWidgetTabSheet(QWidget* p) : TValueWidget(p) {}
TWidgetToolBar::TWidgetToolBar(QWidget* p) : TEventWidget(p) {
  // Sized to its buttons.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  ForwardClicks(this);
}
TWidgetToolButton::TWidgetToolButton(QWidget* p) : TEventWidget(p) {
  connect(this, &QToolButton::clicked, this, [this] { ForwardEvent(); });
}
// The orientation is passed to the base. valueChanged forwards the event, which is the slot's
// "Changed".
TWidgetTrackBar::TWidgetTrackBar(QWidget* p) : TEventWidget(Qt::Horizontal, p) {
  connect(this, &QSlider::valueChanged, this, [this] { ForwardEvent(); });
}
TWidgetVirtualDriveToolBar::TWidgetVirtualDriveToolBar(QWidget* p) : TValueWidget(p) {}
TWidgetVirtualExplorerListView::TWidgetVirtualExplorerListView(QWidget* p) : TValueWidget(p) {}
TWidgetVirtualExplorerTreeView::TWidgetVirtualExplorerTreeView(QWidget* p) : TValueWidget(p) {}
TWidgetVirtualShellToolBar::TWidgetVirtualShellToolBar(QWidget* p) : TValueWidget(p) {}
// The tree's header is hidden.
TWidgetVirtualStringTree::TWidgetVirtualStringTree(QWidget* p) : TValueWidget(p) { setHeaderHidden(true); }
TWidgetwwDBSpinEdit::TWidgetwwDBSpinEdit(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetColorBox::TWidgetColorBox(QWidget* p) : TEventWidget(p) {
  connect(this, &QComboBox::activated, this, [this] { ForwardEvent(); });
}
TWidgetMaskEdit::TWidgetMaskEdit(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetListBox::TWidgetListBox(QWidget* p) : TEventWidget(p) { ForwardClicks(this); }
TWidgetRadioButton::TWidgetRadioButton(QWidget* p) : TEventWidget(p) {
  // Each click of the radio button forwards the event.
  connect(this, &QRadioButton::clicked, this, [this] { ForwardEvent(); });
}

// ---------------------------------------------------------------- the slots

const TWidgetSlot kWidgetSlots[kWidgetSlotCount] = {
    {"TWidgetBevel", true, false, "Click"},
    {"TWidgetBitBtn", true, false, "Click"},
    {"TWidgetButton", true, false, "Click"},
    {"TWidgetCheckBox", true, false, "Click"},
    {"TWidgetComboBox", true, false, "Click"},
    {"TWidgetControlBar", true, false, "Click"},
    {"TWidgetCoolBar", true, false, "Click"},
    {"TWidgetDateTimePicker", true, false, "Click"},
    {"TWidgetDBCheckBox", true, false, "Click"},
    {"TWidgetDBComboBox", true, false, "Click"},
    {"TWidgetDBDateTimePicker", true, false, "Click"},
    {"TWidgetDBEdit", true, false, "Click"},
    {"TWidgetDBListBox", true, false, "Click"},
    {"TWidgetDBMemo", true, false, "Click"},
    {"TWidgetDBRadioGroup", true, false, "Click"},
    {"TWidgetDBRichEdit", true, false, "Click"},
    {"TWidgetDBText", true, false, "Click"},
    {"TWidgetEdit", true, false, "Click, Change"},
    {"TWidgetfcLabel", true, false, "Click"},
    {"TOutlookListItem", false, true, ""},
    {"TWidgetFolderBrowser", false, true, ""},
    {"TWidgetForm", true, false, "Click"},
    {"TWidgetGroupBox", true, false, "Click"},
    {"TWidgetImage", true, false, "Click"},
    {"TWidgetLabel", true, false, "Click"},
    {"TWidgetLabeledEdit", true, false, "Click"},
    {"TWidgetListView", true, false, "Click"},
    {"TWidgetMenuItem", false, false, "Click"},
    {"TWidgetOpenDialog", false, true, ""},
    {"TWidgetPageControl", true, true, ""},
    {"TWidgetPanel", true, false, "Click"},
    {"TWidgetPopupMenu", false, false, "Popup"},
    {"TWidgetProgressBar", true, false, "Click"},
    {"TWidgetRadioGroup", true, false, "Click"},
    {"TWidgetScrollBar", true, false, "Change"},
    {"TWidgetScrollBox", true, true, ""},
    {"TWidgetSpeedButton", true, false, "Click"},
    {"TWidgetSpinEdit", true, false, "Change"},
    {"TWidgetSplitter", true, false, "Click"},
    {"TWidgetStatusBar", true, true, ""},
    {"TWidgetStDBBarCode", true, false, "Click"},
    {"TWidgetTabSheet", true, true, ""},
    {"TWidgetToolBar", true, false, "Click"},
    {"TWidgetToolButton", true, false, "Click"},
    {"TWidgetTrackBar", true, false, "Changed"},
    {"TWidgetVirtualDriveToolBar", true, true, ""},
    {"TWidgetVirtualExplorerListView", true, true, ""},
    {"TWidgetVirtualExplorerTreeView", true, true, ""},
    {"TWidgetVirtualShellToolBar", true, true, ""},
    {"TWidgetVirtualStringTree", true, true, ""},
    {"TWidgetwwDBSpinEdit", true, false, "Click"},
    {"TWidgetColorBox", true, false, "Click"},
    {"TWidgetMaskEdit", true, false, "Click"},
    {"TWidgetListBox", true, false, "Click"},
    {"TWidgetRadioButton", true, false, "Click"},
};

// ---------------------------------------------------------------- the factory

namespace {

TWidgetFactory*& Instance() {
  // Null until AccessInstance(1) creates the factory.
  static TWidgetFactory* instance = nullptr;
  return instance;
}

// Frees the single factory when the program ends.
struct InstanceReleaser {
  // This namespace-scope object is destroyed after main returns and deletes whatever factory is
  // current at that point.
  ~InstanceReleaser() { TWidgetFactory::ReleaseInstance(); }
} releaser;

// A placed widget: the owner window is its parent.
template <class W>
W* Placed(QObject* owner, TWidgetEvents* events) {
  // The owner, when it is a widget, becomes the parent; otherwise Own ties the widget's life to
  // the owner. WidgetEvents is set after construction, so a constructor cannot see it.
  auto* w = Own(new W(WindowOf(owner)), owner);
  w->WidgetEvents = events;
  return w;
}

template <class W>
W* PlacedValue(QObject* owner, int value) {
  auto* w = Own(new W(WindowOf(owner)), owner);
  // Value is likewise set only after the constructor has run.
  w->Value = value;
  return w;
}

}  // namespace

TWidgetFactory* TWidgetFactory::AccessInstance(int request) {
  // Request 0 returns the current factory, which may be null; 1 creates one when there is none; 2
  // forgets the current one without deleting it; any other value throws, for example "Illegal
  // request 3 in AccessInstance".
  switch (request) {
    case 0: break;
    case 1:
      if (Instance() == nullptr) Instance() = new TWidgetFactory();
      break;
    case 2: Instance() = nullptr; break;
    default: throw rtl::Exception(rtl::Format("Illegal request %d in AccessInstance", request));
  }
  return Instance();
}

void TWidgetFactory::ReleaseInstance() {
  // Deleting null does nothing, so a second call deletes nothing.
  delete Instance();
  Instance() = nullptr;
}

TWidgetBevel* TWidgetFactory::CreateBevel(QObject* o, TWidgetEvents* e) { return Placed<TWidgetBevel>(o, e); }
TWidgetBitBtn* TWidgetFactory::CreateBitBtn(QObject* o, TWidgetEvents* e) { return Placed<TWidgetBitBtn>(o, e); }
TWidgetButton* TWidgetFactory::CreateButton(QObject* o, TWidgetEvents* e) { return Placed<TWidgetButton>(o, e); }
TWidgetCheckBox* TWidgetFactory::CreateCheckBox(QObject* o, TWidgetEvents* e) { return Placed<TWidgetCheckBox>(o, e); }
TWidgetComboBox* TWidgetFactory::CreateComboBox(QObject* o, TWidgetEvents* e) { return Placed<TWidgetComboBox>(o, e); }
TWidgetControlBar* TWidgetFactory::CreateControlBar(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetControlBar>(o, e);
}
TWidgetCoolBar* TWidgetFactory::CreateCoolBar(QObject* o, TWidgetEvents* e) { return Placed<TWidgetCoolBar>(o, e); }
TWidgetDateTimePicker* TWidgetFactory::CreateDateTimePicker(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetDateTimePicker>(o, e);
}
TWidgetDBCheckBox* TWidgetFactory::CreateDBCheckBox(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetDBCheckBox>(o, e);
}
TWidgetDBComboBox* TWidgetFactory::CreateDBComboBox(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetDBComboBox>(o, e);
}
TWidgetDBDateTimePicker* TWidgetFactory::CreateDBDateTimePicker(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetDBDateTimePicker>(o, e);
}
TWidgetDBEdit* TWidgetFactory::CreateDBEdit(QObject* o, TWidgetEvents* e) { return Placed<TWidgetDBEdit>(o, e); }
TWidgetDBListBox* TWidgetFactory::CreateDBListBox(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetDBListBox>(o, e);
}
TWidgetDBMemo* TWidgetFactory::CreateDBMemo(QObject* o, TWidgetEvents* e) { return Placed<TWidgetDBMemo>(o, e); }
TWidgetDBRadioGroup* TWidgetFactory::CreateDBRadioGroup(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetDBRadioGroup>(o, e);
}
TWidgetDBRichEdit* TWidgetFactory::CreateDBRichEdit(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetDBRichEdit>(o, e);
}
TWidgetDBText* TWidgetFactory::CreateDBText(QObject* o, TWidgetEvents* e) { return Placed<TWidgetDBText>(o, e); }
TWidgetEdit* TWidgetFactory::CreateEdit(QObject* o, TWidgetEvents* e) { return Placed<TWidgetEdit>(o, e); }
TWidgetfcLabel* TWidgetFactory::CreatefcLabel(QObject* o, TWidgetEvents* e) { return Placed<TWidgetfcLabel>(o, e); }

TOutlookListItem* TWidgetFactory::CreateOutlookListItem(QObject* owner, int value) {
  // The owner itself may be the list; otherwise the first TOutlookList among its descendants is
  // used. With none, or with a null owner, no item is made and null is returned.
  auto* list = dynamic_cast<TOutlookList*>(owner);
  if (list == nullptr && owner != nullptr) {
    for (QListWidget* candidate : owner->findChildren<QListWidget*>()) {
      list = dynamic_cast<TOutlookList*>(candidate);
      if (list != nullptr) break;
    }
  }
  return list == nullptr ? nullptr : new TOutlookListItem(list, value);
}

TWidgetFolderBrowser* TWidgetFactory::CreateFolderBrowser(QObject* owner, int value) {
  // The folder browser and the open dialog are not placed on a window. The owner goes to the
  // constructor as it is, and no Own link is made.
  auto* w = new TWidgetFolderBrowser(owner);
  w->Value = value;
  return w;
}

TWidgetForm* TWidgetFactory::CreateForm(QObject* o, TWidgetEvents* e) { return Placed<TWidgetForm>(o, e); }
TWidgetGroupBox* TWidgetFactory::CreateGroupBox(QObject* o, TWidgetEvents* e) { return Placed<TWidgetGroupBox>(o, e); }
TWidgetImage* TWidgetFactory::CreateImage(QObject* o, TWidgetEvents* e) { return Placed<TWidgetImage>(o, e); }
TWidgetLabel* TWidgetFactory::CreateLabel(QObject* o, TWidgetEvents* e) { return Placed<TWidgetLabel>(o, e); }
TWidgetLabeledEdit* TWidgetFactory::CreateLabeledEdit(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetLabeledEdit>(o, e);
}
TWidgetListView* TWidgetFactory::CreateListView(QObject* o, TWidgetEvents* e) { return Placed<TWidgetListView>(o, e); }

TWidgetMenuItem* TWidgetFactory::CreateMenuItem(QObject* owner, TWidgetEvents* events) {
  // The menu item also takes its owner directly, without Own.
  auto* w = new TWidgetMenuItem(owner);
  w->WidgetEvents = events;
  return w;
}

TWidgetOpenDialog* TWidgetFactory::CreateOpenDialog(QObject* owner, int value) {
  auto* w = new TWidgetOpenDialog(owner);
  w->Value = value;
  return w;
}

TWidgetPageControl* TWidgetFactory::CreatePageControl(QObject* o, int v) { return PlacedValue<TWidgetPageControl>(o, v); }
TWidgetPanel* TWidgetFactory::CreatePanel(QObject* o, TWidgetEvents* e) { return Placed<TWidgetPanel>(o, e); }

TWidgetPopupMenu* TWidgetFactory::CreatePopupMenu(QObject* owner, TWidgetEvents* events) {
  // A popup belongs to its owner but is a window of its own, not placed on it.
  auto* w = Own(new TWidgetPopupMenu(WindowOf(owner)), owner);
  w->WidgetEvents = events;
  return w;
}

TWidgetProgressBar* TWidgetFactory::CreateProgressBar(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetProgressBar>(o, e);
}
TWidgetRadioGroup* TWidgetFactory::CreateRadioGroup(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetRadioGroup>(o, e);
}
TWidgetScrollBar* TWidgetFactory::CreateScrollBar(QObject* o, TWidgetEvents* e) { return Placed<TWidgetScrollBar>(o, e); }
TWidgetScrollBox* TWidgetFactory::CreateScrollBox(QObject* o, int v) { return PlacedValue<TWidgetScrollBox>(o, v); }
TWidgetSpeedButton* TWidgetFactory::CreateSpeedButton(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetSpeedButton>(o, e);
}
TWidgetSpinEdit* TWidgetFactory::CreateSpinEdit(QObject* o, TWidgetEvents* e) { return Placed<TWidgetSpinEdit>(o, e); }
TWidgetSplitter* TWidgetFactory::CreateSplitter(QObject* o, TWidgetEvents* e) { return Placed<TWidgetSplitter>(o, e); }
TWidgetStatusBar* TWidgetFactory::CreateStatusBar(QObject* o, int v) { return PlacedValue<TWidgetStatusBar>(o, v); }
TWidgetStDBBarCode* TWidgetFactory::CreateStDBBarCode(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetStDBBarCode>(o, e);
}

TWidgetTabSheet* TWidgetFactory::CreateTabSheet(QObject* owner, int value) {
  auto* w = PlacedValue<TWidgetTabSheet>(owner, value);
  // On a page control a sheet is one of its pages.
  if (auto* pages = qobject_cast<QTabWidget*>(owner)) pages->addTab(w, QString());
  return w;
}

TWidgetToolBar* TWidgetFactory::CreateToolBar(QObject* o, TWidgetEvents* e) { return Placed<TWidgetToolBar>(o, e); }

TWidgetToolButton* TWidgetFactory::CreateToolButton(QObject* owner, TWidgetEvents* events) {
  auto* w = Placed<TWidgetToolButton>(owner, events);
  // On a tool bar, the button is added as a bar item and held by the bar.
  if (auto* bar = qobject_cast<QToolBar*>(owner)) bar->addWidget(w);
  return w;
}

TWidgetTrackBar* TWidgetFactory::CreateTrackBar(QObject* o, TWidgetEvents* e) { return Placed<TWidgetTrackBar>(o, e); }
TWidgetVirtualDriveToolBar* TWidgetFactory::CreateVirtualDriveToolBar(QObject* o, int v) {
  return PlacedValue<TWidgetVirtualDriveToolBar>(o, v);
}
TWidgetVirtualExplorerListView* TWidgetFactory::CreateVirtualExplorerListView(QObject* o, int v) {
  return PlacedValue<TWidgetVirtualExplorerListView>(o, v);
}
TWidgetVirtualExplorerTreeView* TWidgetFactory::CreateVirtualExplorerTreeView(QObject* o, int v) {
  return PlacedValue<TWidgetVirtualExplorerTreeView>(o, v);
}
TWidgetVirtualShellToolBar* TWidgetFactory::CreateVirtualShellToolBar(QObject* o, int v) {
  return PlacedValue<TWidgetVirtualShellToolBar>(o, v);
}
TWidgetVirtualStringTree* TWidgetFactory::CreateVirtualStringTree(QObject* o, int v) {
  return PlacedValue<TWidgetVirtualStringTree>(o, v);
}
TWidgetwwDBSpinEdit* TWidgetFactory::CreatewwDBSpinEdit(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetwwDBSpinEdit>(o, e);
}
TWidgetColorBox* TWidgetFactory::CreateColorBox(QObject* o, TWidgetEvents* e) { return Placed<TWidgetColorBox>(o, e); }
TWidgetMaskEdit* TWidgetFactory::CreateMaskEdit(QObject* o, TWidgetEvents* e) { return Placed<TWidgetMaskEdit>(o, e); }
TWidgetListBox* TWidgetFactory::CreateListBox(QObject* o, TWidgetEvents* e) { return Placed<TWidgetListBox>(o, e); }
TWidgetRadioButton* TWidgetFactory::CreateRadioButton(QObject* o, TWidgetEvents* e) {
  return Placed<TWidgetRadioButton>(o, e);
}

QObject* TWidgetFactory::CreateSlot(int slot, QObject* o, TWidgetEvents* e, int v) {
  // Case numbers follow the row order of kWidgetSlots. Event slots use the events pointer and
  // ignore the value; value slots use the value and ignore the events pointer.
  switch (slot) {
    case 0: return CreateBevel(o, e);
    case 1: return CreateBitBtn(o, e);
    case 2: return CreateButton(o, e);
    case 3: return CreateCheckBox(o, e);
    case 4: return CreateComboBox(o, e);
    case 5: return CreateControlBar(o, e);
    case 6: return CreateCoolBar(o, e);
    case 7: return CreateDateTimePicker(o, e);
    case 8: return CreateDBCheckBox(o, e);
    case 9: return CreateDBComboBox(o, e);
    case 10: return CreateDBDateTimePicker(o, e);
    case 11: return CreateDBEdit(o, e);
    case 12: return CreateDBListBox(o, e);
    case 13: return CreateDBMemo(o, e);
    case 14: return CreateDBRadioGroup(o, e);
    case 15: return CreateDBRichEdit(o, e);
    case 16: return CreateDBText(o, e);
    case 17: return CreateEdit(o, e);
    case 18: return CreatefcLabel(o, e);
    case 19: return CreateOutlookListItem(o, v);
    case 20: return CreateFolderBrowser(o, v);
    case 21: return CreateForm(o, e);
    case 22: return CreateGroupBox(o, e);
    case 23: return CreateImage(o, e);
    case 24: return CreateLabel(o, e);
    case 25: return CreateLabeledEdit(o, e);
    case 26: return CreateListView(o, e);
    case 27: return CreateMenuItem(o, e);
    case 28: return CreateOpenDialog(o, v);
    case 29: return CreatePageControl(o, v);
    case 30: return CreatePanel(o, e);
    case 31: return CreatePopupMenu(o, e);
    case 32: return CreateProgressBar(o, e);
    case 33: return CreateRadioGroup(o, e);
    case 34: return CreateScrollBar(o, e);
    case 35: return CreateScrollBox(o, v);
    case 36: return CreateSpeedButton(o, e);
    case 37: return CreateSpinEdit(o, e);
    case 38: return CreateSplitter(o, e);
    case 39: return CreateStatusBar(o, v);
    case 40: return CreateStDBBarCode(o, e);
    case 41: return CreateTabSheet(o, v);
    case 42: return CreateToolBar(o, e);
    case 43: return CreateToolButton(o, e);
    case 44: return CreateTrackBar(o, e);
    case 45: return CreateVirtualDriveToolBar(o, v);
    case 46: return CreateVirtualExplorerListView(o, v);
    case 47: return CreateVirtualExplorerTreeView(o, v);
    case 48: return CreateVirtualShellToolBar(o, v);
    case 49: return CreateVirtualStringTree(o, v);
    case 50: return CreatewwDBSpinEdit(o, e);
    case 51: return CreateColorBox(o, e);
    case 52: return CreateMaskEdit(o, e);
    case 53: return CreateListBox(o, e);
    case 54: return CreateRadioButton(o, e);
    // An index outside the table gives null, as does slot 19 when no outlook list is found.
    default: return nullptr;
  }
}

}  // namespace widgets
