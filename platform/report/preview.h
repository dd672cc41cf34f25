// TReportPreview: the print preview of a report.  It paints only the page it
// shows (a table of any size opens at once, on its first page) and lays out
// the further pages a slice at a time while the window stays responsive, the
// page count growing as it goes; with zoom (whole page, page width, 50 % to
// 200 %), page navigation (first, prior, next, last, a page number to go
// to), "Print..." (the print dialog) and "Save as PDF...", both with a
// progress window whose Cancel stops them.
#ifndef TABULIX_REPORT_PREVIEW_H_
#define TABULIX_REPORT_PREVIEW_H_

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QProgressDialog;
class QTimer;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace report {

class TReport;

class TReportPreview : public QDialog {
  Q_OBJECT

 public:
  explicit TReportPreview(TReport& report, QWidget* parent = nullptr);
  ~TReportPreview() override;

  int Page() const { return page_; }
  void SetPage(int page);
  // Zoom in percent of the page's real size (100: as printed on paper).
  double Zoom() const { return zoom_; }
  void SetZoom(double percent);
  // The zoom modes of the zoom box: 0 whole page, 1 page width, else a percentage.
  void SetZoomMode(int mode);
  QLabel* PageView() const { return page_view_; }

  // Asked for the PDF's file name by "Save as PDF..." (tests replace it);
  // the default opens a save dialog.
  std::function<QString()> AskPdfFileName;
  // "Save as PDF..." with the file name asked; false when not written.
  bool SavePdf();
  // Whether every page has been laid out (the count is final).
  bool Counted() const;
  // The progress window of the last printout or PDF (null before the first).
  QProgressDialog* OutputProgress() const { return progress_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Render();
  void UpdateControls();
  void Print();
  // Lays out a slice of the further pages (the timer's work).
  void CountSlice();
  // The progress window over an output: a progress function for it.
  std::function<bool(int, int)> StartOutput(const QString& caption);
  void EndOutput();
  int KnownPages() const;

  TReport& report_;
  int page_ = 1;
  double zoom_ = 100;
  int zoom_mode_ = 100;
  QScrollArea* scroll_ = nullptr;
  QLabel* page_view_ = nullptr;
  QLabel* page_label_ = nullptr;
  QSpinBox* page_edit_ = nullptr;
  QComboBox* zoom_box_ = nullptr;
  QToolButton* first_ = nullptr;
  QToolButton* prior_ = nullptr;
  QToolButton* next_ = nullptr;
  QToolButton* last_ = nullptr;
  QTimer* counter_ = nullptr;
  QProgressDialog* progress_ = nullptr;
  bool follow_last_ = false;  // "Last Page" asked before the count was known
  bool was_painting_before_count_ = false;
};

// Shows the preview modally with `caption`, maximized unless `maximized` is
// false, at `zoom` percent.
void ShowPreview(TReport& report, QWidget* parent, const QString& caption, bool maximized = true, int zoom = 100);

}  // namespace report

#endif  // TABULIX_REPORT_PREVIEW_H_
