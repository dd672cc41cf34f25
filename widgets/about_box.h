// TAboutBox ("About Tabulix"): the program's icon, name, version and release
// date, the legal notice, and links to the web site, the support page and
// the support mail address.
#ifndef TABULIX_WIDGETS_ABOUT_BOX_H_
#define TABULIX_WIDGETS_ABOUT_BOX_H_

#include <QDialog>
#include <memory>

class QLabel;

namespace widgets {

class TFileVersionInfo;

// The addresses the about box links to.
inline constexpr const char* kWebSiteUrl = "https://tabulix.example/";
inline constexpr const char* kSupportUrl = "https://tabulix.example/support/";
inline constexpr const char* kSupportMail = "support@tabulix.example";

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  ~TAboutBox() override;

  QLabel* VersionLabel() const { return version_; }
  QLabel* DateLabel() const { return date_; }
  QLabel* WebUrlLabel() const { return web_; }
  QLabel* SupportLabel() const { return support_; }
  QLabel* MailLabel() const { return mail_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<TFileVersionInfo> version_info_;
  QLabel *version_, *date_, *web_, *support_, *mail_;
};

// Shows the about box modally and frees it.
void ShowAboutBox(QWidget* parent = nullptr);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_ABOUT_BOX_H_
