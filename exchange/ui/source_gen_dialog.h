// "Generate Source Code..." (TFrmGenSource): the generated text with its
// colours, saved to a file or copied to the clipboard.
#ifndef TABULIX_EXCHANGE_UI_SOURCE_GEN_DIALOG_H_
#define TABULIX_EXCHANGE_UI_SOURCE_GEN_DIALOG_H_

#include <QDialog>
#include <QRect>

#include "exchange/source_gen.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace settings {
class TRegIniFile;
}

namespace exchange::ui {

class TFrmGenSource : public QDialog {
  Q_OBJECT
 public:
  TFrmGenSource(tableaccess::TZorvanTable& table, settings::TRegIniFile* registry, QWidget* parent = nullptr);
  // Gathers the table's information and fills the box (once per opening).
  void Generate();
  bool SaveToFile();
  void CopyToClipboard();
  void Zoom();
  const TSourceText& Source() const { return source_; }

  QTextEdit* RichEdit1;
  QComboBox* CbxFormat;
  QLabel* LblLines;
  QPushButton* BtnSave;
  QPushButton* BtnCopy;
  QPushButton* BtnZoom;
  QPushButton* BtnClose;

 private:
  tableaccess::TZorvanTable& table_;
  int format_ = 0;
  TGenContext context_;
  TSourceText source_;
  bool generated_ = false;
  QRect normal_bounds_;
};

void ShowSourceCodeGenerator(QWidget* parent, tableaccess::TZorvanTable& table, settings::TRegIniFile* registry);

}  // namespace exchange::ui

#endif  // TABULIX_EXCHANGE_UI_SOURCE_GEN_DIALOG_H_
