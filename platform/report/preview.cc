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
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "report/output.h"
#include "report/report.h"

namespace report {

namespace {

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
  page_view_ = new QLabel;
  page_view_->setObjectName(QStringLiteral("PageView"));
  scroll_->setWidget(page_view_);
  layout->addWidget(scroll_, 1);

  connect(first_, &QToolButton::clicked, this, [this] { SetPage(1); });
  connect(prior_, &QToolButton::clicked, this, [this] { SetPage(page_ - 1); });
  connect(next_, &QToolButton::clicked, this, [this] { SetPage(page_ + 1); });
  connect(last_, &QToolButton::clicked, this, [this] { SetPage(report_.PageCount()); });
  connect(page_edit_, &QSpinBox::editingFinished, this, [this] { SetPage(page_edit_->value()); });
  connect(zoom_box_, &QComboBox::activated, this, [this](int index) { SetZoomMode(zoom_box_->itemData(index).toInt()); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(print, &QPushButton::clicked, this, [this] { Print(); });
  connect(pdf, &QPushButton::clicked, this, [this] { SavePdf(); });
  resize(900, 700);
  SetZoomMode(100);
}

void TReportPreview::SetPage(int page) {
  int count = std::max(1, report_.PageCount());
  page_ = std::clamp(page, 1, count);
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
  QSize room = scroll_->viewport()->size() - QSize(8, 8);
  // 100 % is the paper's size on a 96-dpi screen.
  double page_w = report_.page_size.width() * 96.0 / 72.0;
  double page_h = report_.page_size.height() * 96.0 / 72.0;
  if (mode == 0) SetZoom(100.0 * std::min(room.width() / page_w, room.height() / page_h));
  else if (mode == 1) SetZoom(100.0 * room.width() / page_w);
  else SetZoom(mode);
}

void TReportPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (zoom_mode_ == 0 || zoom_mode_ == 1) SetZoomMode(zoom_mode_);
}

void TReportPreview::Render() {
  const double dpi = 96.0 * zoom_ / 100.0;
  QSize size(qRound(report_.page_size.width() * dpi / 72.0), qRound(report_.page_size.height() * dpi / 72.0));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.setDotsPerMeterX(qRound(dpi / 0.0254));
  image.setDotsPerMeterY(qRound(dpi / 0.0254));
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    report_.PaintPage(painter, page_);
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.drawRect(QRect(0, 0, size.width() - 1, size.height() - 1));
  }
  page_view_->setPixmap(QPixmap::fromImage(image));
  page_view_->resize(size);
  UpdateControls();
}

void TReportPreview::UpdateControls() {
  int count = std::max(1, report_.PageCount());
  page_edit_->setMaximum(count);
  page_edit_->setValue(page_);
  page_label_->setText(QStringLiteral("Page %1 of %2").arg(page_).arg(count));
  first_->setEnabled(page_ > 1);
  prior_->setEnabled(page_ > 1);
  next_->setEnabled(page_ < count);
  last_->setEnabled(page_ < count);
}

void TReportPreview::SavePdf() {
  QString path = AskPdfFileName ? AskPdfFileName()
                                : QFileDialog::getSaveFileName(this, QStringLiteral("Save as PDF"), QString(),
                                                               QStringLiteral("PDF Files (*.pdf *.PDF)"));
  if (path.isEmpty()) return;
  if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool ok = ExportPdf(report_, path, &error);
  QApplication::restoreOverrideCursor();
  if (!ok) QMessageBox::critical(this, windowTitle(), QStringLiteral("Unable to write %1: %2").arg(path, error));
}

void TReportPreview::Print() { PrintWithDialog(report_, this); }

void ShowPreview(TReport& report, QWidget* parent, const QString& caption, bool maximized, int zoom) {
  TReportPreview preview(report, parent);
  preview.setWindowTitle(caption);
  if (maximized) preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
  preview.SetZoomMode(zoom);
  preview.exec();
}

}  // namespace report
