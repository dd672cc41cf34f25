// TFrmEnvironmentSettings, "Environment Options": the registry settings of
// the program on six pages.  Grid and record-view settings show on the main
// window while they change and Cancel puts them back; "&Save settings"
// writes what changed (env_settings.h).
#ifndef TABULIX_SHELL_APP_ENV_SETTINGS_DIALOG_H_
#define TABULIX_SHELL_APP_ENV_SETTINGS_DIALOG_H_

#include <QDialog>
#include <QHBoxLayout>

#include "shell/app/env_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace app {

class TDialogFrame;

class TFrmEnvironmentSettings : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmEnvironmentSettings(TDialogFrame& main);

  // The values the controls hold now.
  TEnvironmentValues Values() const;
  void ShowExampleDate();
  void EnableCustomHeading(bool use_default);
  // "&Save settings": true when saved (the form then closes).
  bool SaveSettings();
  // Cancel: the main window looks as before.
  void CancelChanges();

 protected:
  void done(int result) override;

 private:
  // The constructor's steps: a page of the dialog per function, the
  // buttons, the values loaded, the live changes connected.
  QWidget* DatePage();
  QWidget* GeneratorPage();
  QWidget* GridPage();
  QWidget* RecordViewPage();
  QWidget* ReportsPage();
  QWidget* OtherPage();
  QHBoxLayout* ButtonRow();
  void LoadValues();
  void ConnectLiveChanges();
  void LiveChange();
  void SetPanelColor(int32_t color);

  TDialogFrame& main_;
  TEnvironmentValues loaded_;
  TGridLook remembered_;
  bool loading_ = true;
  int32_t panel_color_ = 15461314;

  QTabWidget* pages_;
  QComboBox* date_format_;
  QCheckBox* century_;
  QLabel* example_date_;
  QLabel* system_date_;
  QComboBox* format_generator_;
  QCheckBox* zoom_generator_;
  QLineEdit* grid_font_name_;
  QSpinBox* grid_font_size_;
  QCheckBox* alt_rows_;
  QPushButton* alt_color_;
  QCheckBox* logical_check_box_;
  QCheckBox* allow_editing_;
  QCheckBox* multi_select_;
  QCheckBox* enter_to_tab_;
  QCheckBox* row_lines_;
  QCheckBox* col_lines_;
  QCheckBox* ellipsis_;
  QCheckBox* title_images_;
  QCheckBox* title_bold_;
  QComboBox* title_alignment_;
  QCheckBox* memo_in_grid_;
  QCheckBox* disable_memo_dialog_;
  QCheckBox* active_bold_;
  QComboBox* record_view_style_;
  QCheckBox* label_bold_;
  QSpinBox* lines_per_memo_;
  QCheckBox* edit_frame_;
  QRadioButton* use_default_;
  QRadioButton* use_custom_;
  QLineEdit* line1_;
  QLineEdit* line2_;
  QCheckBox* include_fields_;
  QCheckBox* include_record_;
  QCheckBox* include_date_;
  QLineEdit* rpt_font_name_;
  QSpinBox* rpt_font_size_;
  QCheckBox* rpt_bold_;
  QCheckBox* rpt_underline_;
  QCheckBox* rpt_line_between_;
  QLineEdit* margins_[4];
  QComboBox* default_type_;
  QComboBox* lock_scheme_;
  QCheckBox* always_prompt_;
  QCheckBox* set_exact_;
  QCheckBox* soft_seek_;
  QSpinBox* hex_lines_;
  QCheckBox* xp_menus_;
  QCheckBox* auto_load_;
};

// Creates the dialog, shows it modally and frees it.
void ShowEnvironmentSettings(TDialogFrame& main);

}  // namespace app

#endif  // TABULIX_SHELL_APP_ENV_SETTINGS_DIALOG_H_
