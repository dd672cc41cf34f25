/*
 * The print preview dialog: a toolbar over a scroll area whose label shows one page as an image
 * the report paints at the current zoom. For the dialog's lifetime the report's paint_before_count
 * is forced on, and the destructor puts the earlier value back. A zero-interval timer lays out
 * further pages in slices of 25 until the count is final, while Render repaints the shown page and
 * UpdateControls shows the count so far. Print and SavePdf share one window-modal progress window
 * through StartOutput and EndOutput, and the timer skips its slices while that window is visible.
 */
#include "report/preview.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "report/output.h"
#include "report/report.h"

namespace report {

namespace {

// A flat tool button owned by `parent`; the object name lets it be found by name.
QToolButton* NavButton(QWidget* parent, const char* name, const QString& text, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

TReportPreview::TReportPreview(TReport& report, QWidget* parent) : QDialog(parent), report_(report) {
  setObjectName(QStringLiteral("ReportPreview"));
  setWindowTitle(report.title_text.isEmpty() ? QStringLiteral("Print Preview") : report.title_text);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QHBoxLayout;
  auto* print = new QPushButton(QStringLiteral("&Print..."), this);
  print->setObjectName(QStringLiteral("BtnPrint"));
  auto* pdf = new QPushButton(QStringLiteral("Save as P&DF..."), this);
  pdf->setObjectName(QStringLiteral("BtnSavePdf"));
  zoom_box_ = new QComboBox(this);
  zoom_box_->setObjectName(QStringLiteral("ZoomBox"));
  // The item data is the mode passed to SetZoomMode (0 and 1 for the fit modes, otherwise a
  // percentage), so findData maps a mode back to its item.
  zoom_box_->addItem(QStringLiteral("Whole Page"), 0);
  zoom_box_->addItem(QStringLiteral("Page Width"), 1);
  for (int z : {50, 75, 100, 125, 150, 200}) zoom_box_->addItem(QStringLiteral("%1 %").arg(z), z);
  first_ = NavButton(this, "BtnFirstPage", QStringLiteral("|<"), QStringLiteral("First Page"));
  prior_ = NavButton(this, "BtnPriorPage", QStringLiteral("<"), QStringLiteral("Prior Page"));
  next_ = NavButton(this, "BtnNextPage", QStringLiteral(">"), QStringLiteral("Next Page"));
  last_ = NavButton(this, "BtnLastPage", QStringLiteral(">|"), QStringLiteral("Last Page"));
  page_edit_ = new QSpinBox(this);
  page_edit_->setObjectName(QStringLiteral("EdtPage"));
  page_edit_->setMinimum(1);
  page_label_ = new QLabel(this);
  page_label_->setObjectName(QStringLiteral("lblPages"));
  auto* close = new QPushButton(QStringLiteral("&Close"), this);
  close->setObjectName(QStringLiteral("BtnClose"));
  bar->addWidget(print);
  bar->addWidget(pdf);
  bar->addSpacing(12);
  bar->addWidget(zoom_box_);
  bar->addSpacing(12);
  bar->addWidget(first_);
  bar->addWidget(prior_);
  bar->addWidget(page_edit_);
  bar->addWidget(next_);
  bar->addWidget(last_);
  bar->addWidget(page_label_);
  bar->addStretch(1);
  bar->addWidget(close);
  layout->addLayout(bar);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("PreviewScroll"));
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  // Created without a parent; setWidget reparents it into the scroll area, which then owns it.
  page_view_ = new QLabel;
  page_view_->setObjectName(QStringLiteral("PageView"));
  scroll_->setWidget(page_view_);
  layout->addWidget(scroll_, 1);

  connect(first_, &QToolButton::clicked, this, [this] { SetPage(1); });
  connect(prior_, &QToolButton::clicked, this, [this] { SetPage(page_ - 1); });
  connect(next_, &QToolButton::clicked, this, [this] { SetPage(page_ + 1); });
  connect(last_, &QToolButton::clicked, this, [this] {
    // Before the count is known: the last page laid out so far, and the
    // real last page once it is.
    follow_last_ = !report_.PageCountKnown();
    SetPage(KnownPages());
  });
  connect(page_edit_, &QSpinBox::editingFinished, this, [this] { SetPage(page_edit_->value()); });
  connect(zoom_box_, &QComboBox::activated, this, [this](int index) { SetZoomMode(zoom_box_->itemData(index).toInt()); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(print, &QPushButton::clicked, this, [this] { Print(); });
  connect(pdf, &QPushButton::clicked, this, [this] { SavePdf(); });
  resize(900, 700);
  // Saved before it is forced on, so the destructor can restore the report's own setting.
  was_painting_before_count_ = report_.paint_before_count;
  report_.paint_before_count = true;
  // A short report is counted at once; a long one shows its first page and
  // goes on counting a slice at a time.
  report_.LayOutMore(150);
  counter_ = new QTimer(this);
  // With interval 0 the timer fires whenever the event loop is idle, so the counting runs between
  // user events.
  counter_->setInterval(0);
  connect(counter_, &QTimer::timeout, this, [this] { CountSlice(); });
  if (!report_.PageCountKnown()) counter_->start();
  // Sets the zoom and renders page 1; ShowPreview may set another mode afterwards.
  SetZoomMode(100);
}

TReportPreview::~TReportPreview() { report_.paint_before_count = was_painting_before_count_; }

bool TReportPreview::Counted() const { return report_.PageCountKnown(); }

// Never below 1, so SetPage's clamp has a valid range even before any page is laid out.
int TReportPreview::KnownPages() const { return std::max(1, report_.PagesLaidOut()); }

void TReportPreview::CountSlice() {
  // The slice is skipped, not dropped: the timer keeps running and tries again on its next tick.
  if (progress_ != nullptr && progress_->isVisible()) return;  // an output is counting them
  const bool done = report_.LayOutMore(25);
  if (done) {
    counter_->stop();
    if (follow_last_) {
      follow_last_ = false;
      // SetPage renders, and Render updates the controls.
      SetPage(report_.PageCount());
    } else {
      Render();  // "Page n of m" with the count
    }
    return;
  }
  UpdateControls();
}

void TReportPreview::SetPage(int page) {
  // Example: with 12 pages laid out, SetPage(0) shows page 1 and SetPage(20) shows page 12.
  page_ = std::clamp(page, 1, KnownPages());
  Render();
  scroll_->verticalScrollBar()->setValue(0);
}

void TReportPreview::SetZoom(double percent) {
  zoom_ = std::clamp(percent, 10.0, 400.0);
  Render();
}

void TReportPreview::SetZoomMode(int mode) {
  zoom_mode_ = mode;
  int index = zoom_box_->findData(mode);
  if (index >= 0) zoom_box_->setCurrentIndex(index);
  // The fit modes use the viewport less 8 pixels each way.
  QSize room = scroll_->viewport()->size() - QSize(8, 8);
  // 100 % is the paper's size on a 96-dpi screen.
  double page_w = report_.page_size.width() * 96.0 / 72.0;
  double page_h = report_.page_size.height() * 96.0 / 72.0;
  // Example: for a 595 x 842 point page, page_w is about 793 and page_h about 1123; in a 785 x 600
  // viewport, room is 777 x 592, so the whole page is min(0.98, 0.527) giving 52.7 %.
  if (mode == 0) SetZoom(100.0 * std::min(room.width() / page_w, room.height() / page_h));
  else if (mode == 1) SetZoom(100.0 * room.width() / page_w);
  else SetZoom(mode);
}

void TReportPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Only the fit modes depend on the viewport's size; a fixed percentage stays as it is.
  if (zoom_mode_ == 0 || zoom_mode_ == 1) SetZoomMode(zoom_mode_);
}

void TReportPreview::Render() {
  // Example: at zoom 150, dpi is 144, so a 595-point-wide page is 595 * 144 / 72 = 1190 pixels
  // wide.
  const double dpi = 96.0 * zoom_ / 100.0;
  QSize size(qRound(report_.page_size.width() * dpi / 72.0), qRound(report_.page_size.height() * dpi / 72.0));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // Dots per metre are the dpi divided by 0.0254 metres per inch.
  image.setDotsPerMeterX(qRound(dpi / 0.0254));
  image.setDotsPerMeterY(qRound(dpi / 0.0254));
  image.fill(Qt::white);
  {
    // Scoped so the painter ends before the image is turned into a pixmap.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    report_.PaintPage(painter, page_);
    // The border is drawn over the page content, one pixel in from the right and bottom so it
    // stays inside the image.
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.drawRect(QRect(0, 0, size.width() - 1, size.height() - 1));
  }
  page_view_->setPixmap(QPixmap::fromImage(image));
  page_view_->resize(size);
  UpdateControls();
}

void TReportPreview::UpdateControls() {
  const bool known = report_.PageCountKnown();
  const int count = KnownPages();
  // The maximum is set before the value, so the new page is not clipped to the old maximum.
  page_edit_->setMaximum(count);
  page_edit_->setValue(page_);
  // While the pages are being counted, the count so far.
  page_label_->setText(known ? QStringLiteral("Page %1 of %2").arg(page_).arg(count)
                             : QStringLiteral("Page %1 of %2 (counting...)").arg(page_).arg(count));
  first_->setEnabled(page_ > 1);
  prior_->setEnabled(page_ > 1);
  // Next and Last stay enabled while counting, since more pages may follow the last one laid out.
  next_->setEnabled(page_ < count || !known);
  last_->setEnabled(page_ < count || !known);
}

// The progress window is made once and reused. The returned callback takes (done, total): a total
// of 0 or less means the count is not known yet and shows a busy bar with the pages laid out so
// far, otherwise the label shows page done + 1 of total. It processes events so the window
// repaints and Cancel can be clicked, and returns false once Cancel was pressed.
std::function<bool(int, int)> TReportPreview::StartOutput(const QString& caption) {
  if (progress_ == nullptr) {
    progress_ = new QProgressDialog(this);
    progress_->setObjectName(QStringLiteral("OutputProgress"));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
  }
  progress_->setWindowTitle(caption);
  progress_->setCancelButtonText(QStringLiteral("Cancel"));
  progress_->setRange(0, 0);
  progress_->setValue(0);
  progress_->setLabelText(QStringLiteral("Laying out pages..."));
  progress_->show();
  // Lets the window appear before the output starts its work.
  QApplication::processEvents();
  return [this](int done, int total) {
    if (total <= 0) {
      progress_->setRange(0, 0);
      progress_->setLabelText(QStringLiteral("Laying out pages... %1").arg(done));
    } else {
      progress_->setRange(0, total);
      progress_->setValue(done);
      progress_->setLabelText(QStringLiteral("Page %1 of %2").arg(done + 1).arg(total));
    }
    QApplication::processEvents();
    return !progress_->wasCanceled();
  };
}

void TReportPreview::EndOutput() {
  if (progress_ != nullptr) progress_->hide();
  // The output may have finished the count: the controls say so.
  if (report_.PageCountKnown()) counter_->stop();
  Render();
}

bool TReportPreview::SavePdf() {
  QString path = AskPdfFileName ? AskPdfFileName()
                                : QFileDialog::getSaveFileName(this, QStringLiteral("Save as PDF"), QString(),
                                                               QStringLiteral("PDF Files (*.pdf *.PDF)"));
  if (path.isEmpty()) return false;
  // Example: "report" becomes "report.pdf", while "A.PDF" is kept as it is.
  if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
  QString error;
  const bool ok = ExportPdf(report_, path, &error, StartOutput(QStringLiteral("Save as PDF")));
  // progress_ is non-null here because StartOutput created it; a cancelled export returns false
  // but shows no error box.
  const bool cancelled = progress_->wasCanceled();
  EndOutput();
  if (!ok && !cancelled) {
    QMessageBox::critical(this, windowTitle(), QStringLiteral("Unable to write %1: %2").arg(path, error));
  }
  return ok;
}

void TReportPreview::Print() {
  PrintWithDialog(report_, this, StartOutput(QStringLiteral("Print")));
  EndOutput();
}

void ShowPreview(TReport& report, QWidget* parent, const QString& caption, bool maximized, int zoom) {
  // On the stack: exec runs the dialog's own event loop, and the destructor restores
  // paint_before_count when it returns.
  TReportPreview preview(report, parent);
  preview.setWindowTitle(caption);
  if (maximized) preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
  // Any mode SetZoomMode takes works here, so 0 or 1 opens the preview in a fit mode.
  preview.SetZoomMode(zoom);
  preview.exec();
}

}  // namespace report
