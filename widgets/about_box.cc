/*
 * Builds the modal "About Tabulix" dialog. It reads the version data from TFileVersionInfo, draws
 * the program icon, and shows the name, version, date and legal text beside it. Three link labels
 * look like hyperlinks, but their clicks are caught by the dialog's own eventFilter, which opens
 * the browser or a mail message. ShowAboutBox creates the dialog on the stack, runs it and
 * destroys it when it closes.
 */
#include "widgets/about_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/go_to_web.h"
#include "widgets/version_info.h"

namespace widgets {

namespace {

// The program's picture: a table with a highlighted row.
QPixmap ProgramPicture(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Everything is drawn on a 16-unit grid, so the picture scales with size; at 64 pixels one unit
  // is 4 pixels.
  double u = size / 16.0;
  p.setBrush(QColor(30, 90, 160));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(0.5 * u, 0.5 * u, 15 * u, 15 * u), 2 * u, 2 * u);
  // The white body spans units 2..14 across and 4..14 down. The yellow band over units 8..10 is
  // the highlighted row.
  p.fillRect(QRectF(2 * u, 4 * u, 12 * u, 10 * u), Qt::white);
  p.fillRect(QRectF(2 * u, 8 * u, 12 * u, 2 * u), QColor(255, 220, 80));
  p.setPen(QPen(QColor(120, 140, 170), 0.4 * u));
  // Row lines fall every two units, at units 6, 8, 10 and 12; the vertical line at unit 6 splits
  // off the first column.
  for (int row = 1; row < 5; ++row) p.drawLine(QPointF(2 * u, (4 + 2 * row) * u), QPointF(14 * u, (4 + 2 * row) * u));
  p.drawLine(QPointF(6 * u, 4 * u), QPointF(6 * u, 14 * u));
  return pixmap;
}

QLabel* LinkLabel(const QString& text, const QString& name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // The label only looks like a link; its clicks are handled by whatever filters its events, here
  // the about box.
  label->setCursor(Qt::PointingHandCursor);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 200));
  label->setPalette(pal);
  QFont f = label->font();
  f.setUnderline(true);
  label->setFont(f);
  return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), version_info_(std::make_unique<TFileVersionInfo>()) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About Tabulix"));
  version_info_->Read();
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setPixmap(ProgramPicture(64));
  // The icon spans grid rows 0..2 of column 0; the name, version and date stack in column 1 beside
  // it.
  layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  auto* product = new QLabel(QString::fromStdString(version_info_->ProductName), this);
  product->setObjectName(QStringLiteral("ProductName"));
  QFont big = product->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  product->setFont(big);
  layout->addWidget(product, 0, 1);
  QString version = QString::asprintf("Version %s %s", version_info_->FileVersion.c_str(),
                                      version_info_->ProductName.c_str());
  if (kBetaBuild) version += QStringLiteral(" - BETA");
  version_ = new QLabel(version, this);
  version_->setObjectName(QStringLiteral("lblVersion"));
  layout->addWidget(version_, 1, 1);
  date_ = new QLabel(QString::fromLatin1(kReleaseDate), this);
  date_->setObjectName(QStringLiteral("lblDate"));
  layout->addWidget(date_, 2, 1);
  auto* legal = new QLabel(QString::fromStdString(version_info_->LegalCopyright) +
                               QStringLiteral("\nTabulix opens Clipper, FoxPro and Quenta tables and keeps them "
                                              "readable\nby the other xBase programs you use."),
                           this);
  legal->setObjectName(QStringLiteral("lblLegal"));
  // The legal text takes row 3 across both columns, the links take rows 4..6 of column 1, and OK
  // is centered in row 7.
  layout->addWidget(legal, 3, 0, 1, 2);
  web_ = LinkLabel(QString::fromLatin1(kWebSiteUrl), QStringLiteral("lblWebURL"), this);
  support_ = LinkLabel(QStringLiteral("Support"), QStringLiteral("Label6"), this);
  mail_ = LinkLabel(QString::fromLatin1(kSupportMail), QStringLiteral("lblWebEMAIL"), this);
  // The dialog filters the labels' events, so all link clicks are handled in eventFilter.
  for (QLabel* link : {web_, support_, mail_}) link->installEventFilter(this);
  layout->addWidget(web_, 4, 1);
  layout->addWidget(support_, 5, 1);
  layout->addWidget(mail_, 6, 1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 7, 0, 1, 2, Qt::AlignHCenter);
  // The size is fixed after every widget has been added, so the dialog fits its content and cannot
  // be resized.
  setFixedSize(sizeHint());
}

TAboutBox::~TAboutBox() = default;

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release on one of the three links acts; the event is always passed on to
  // QDialog afterwards.
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == web_) OpenUrlInBrowser(kWebSiteUrl);          // lblWebURLClick
    else if (watched == support_) OpenUrlInBrowser(kSupportUrl);  // Label6Click
    else if (watched == mail_) ComposeMail(kSupportMail, "About Tabulix");  // lblWebEMAILClick
  }
  return QDialog::eventFilter(watched, event);
}

void ShowAboutBox(QWidget* parent) {
  // The dialog lives on the stack: exec blocks until it closes, and it is destroyed when this
  // function returns.
  TAboutBox box(parent);
  box.exec();
}

}  // namespace widgets
