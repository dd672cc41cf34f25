// TFrmMain: the page control with the six pages' widgets, and under it the
// Data page's bar (search, index list, navigator), the table-path panel and
// the gauge.
#include "shell/app/main_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/app/data_page_widget.h"
#include "shell/app/fields_page_widget.h"
#include "shell/app/formulas_page_widget.h"
#include "shell/app/hex_page_widget.h"
#include "shell/app/indexes_page_widget.h"
#include "shell/app/memos_page_widget.h"
#include "widgets/prompts.h"

namespace app {

// The tab widget is added with stretch 1, so it takes all spare height, and the bars that
// BuildBottomPanel appends later keep their natural size.
void TFrmMain::BuildPages() {
  auto* central = new QWidget(this);
  central->setObjectName("PanelMain");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 2);
  layout->setSpacing(3);
  pages_ = new QTabWidget(central);
  pages_->setObjectName("MainPageControl");
  layout->addWidget(pages_, 1);
  setCentralWidget(central);

  // The Data page gets three callbacks into the window: switching pages, Environment Options and
  // the Fields Editor.
  data_page_ = new TDataPageWidget(*core_, *this,
                                   {[this](int page) { SetActivePage(page); }, [this] { EnvironmentOptions(); },
                                    [this] { FieldsEditor(); }});
  pages_->addTab(data_page_, " Data");

  formulas_page_ = new TFormulasPageWidget(*core_, *this);
  pages_->addTab(formulas_page_, "Formulas");

  fields_page_ = new TFieldsPageWidget(*core_, *this);
  pages_->addTab(fields_page_, "Fields");

  indexes_page_ = new TIndexesPageWidget(*core_, *this);
  pages_->addTab(indexes_page_, "Indexes");

  // Built on the core's hex page object rather than on the core itself, and made without a parent;
  // addTab gives it one.
  hex_page_ = new THexPageWidget(core_->HexPage());
  pages_->addTab(hex_page_, " Hex ");

  // The Memos page sends blob views back through ViewBlob and asks the window for RefreshControls;
  // it is made here but not added as a tab.
  memos_page_ = new TMemosPageWidget(
      *core_, *this, [this](int kind, const std::string& field) { ViewBlob(kind, field); },
      [this] { RefreshControls(); });
  // The Memos tab is there only while the table has memo fields to show
  // (ShowMemosTab): a hidden tab would still be announced to screen readers.
  memos_page_->hide();

  // While refreshing_ is set, the window is changing tabs itself and PageChanged is skipped;
  // otherwise the call runs inside Guarded.
  connect(pages_, &QTabWidget::currentChanged, this, [this] {
    if (refreshing_) return;
    widgets::Guarded(this, [&] { core_->PageChanged(); });
  });
}

void TFrmMain::BuildBottomPanel() {
  // Must run after BuildPages, because it reuses the central widget's layout; qobject_cast yields
  // null if that layout is not a QVBoxLayout.
  auto* layout = qobject_cast<QVBoxLayout*>(centralWidget()->layout());
  // Under the tabs come the Data page's bar first and then the path row.
  layout->addWidget(data_page_->BottomBar());

  auto* path_row = new QHBoxLayout;
  path_panel_ = new QLabel(centralWidget());
  path_panel_->setObjectName("PnlDBFFullPathName");
  path_panel_->setFrameShape(QFrame::Panel);
  path_panel_->setFrameShadow(QFrame::Sunken);
  path_panel_->setMinimumHeight(22);
  // CustomContextMenu makes the label emit customContextMenuRequested, connected below to
  // popup_path_, which must exist by the time of the first right click.
  path_panel_->setContextMenuPolicy(Qt::CustomContextMenu);
  QFont path_font = path_panel_->font();
  path_font.setBold(true);
  path_panel_->setFont(path_font);
  connect(path_panel_, &QLabel::customContextMenuRequested, this,
          [this](const QPoint& pos) { popup_path_->popup(path_panel_->mapToGlobal(pos)); });
  // The gauge starts hidden and is capped at 220 pixels wide.
  gauge_ = new QProgressBar(centralWidget());
  gauge_->setObjectName("Gauge1");
  gauge_->setMaximumWidth(220);
  gauge_->hide();
  // With stretch 1, the path panel takes the row's spare width beside the gauge.
  path_row->addWidget(path_panel_, 1);
  path_row->addWidget(gauge_);
  layout->addLayout(path_row);
}

}  // namespace app
