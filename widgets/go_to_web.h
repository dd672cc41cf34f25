// TGoToWeb: opens a web address in the user's default browser, or a new mail
// in the default mail program.  The default program is the one the desktop
// registers for the address kind (the "Default Applications" of the XDG
// mimeapps.list files and the program's .desktop entry); it is started
// directly, with the address as one argument of its own, never through a
// shell.  Only http and https addresses are opened.
#ifndef TABULIX_WIDGETS_GO_TO_WEB_H_
#define TABULIX_WIDGETS_GO_TO_WEB_H_

#include <QObject>
#include <QStringList>
#include <string>

namespace widgets {

enum TBrowserState { gwMaximized, gwNormal };

class TGoToWeb : public QObject {
  Q_OBJECT

 public:
  explicit TGoToWeb(QObject* owner = nullptr);

  std::string Url, EMail, EMailSubject;
  // How the browser's window should open; the window manager decides in the
  // end, so this is a wish passed on where the program takes one.
  TBrowserState BrowserState = gwMaximized;

  // Starts the browser with Url; true when it started.  False, starting
  // nothing, without a registered browser or for an address that is not
  // http or https.
  bool OpenUrl();
  // Starts the mail program with EMail and EMailSubject; true when started.
  bool SendEMail();

  // The registered program for web pages (or mail) and its own parameters
  // (placeholders such as %u removed); an empty program when none.
  static std::string GetDefaultProgram(bool mail, std::string& parameters);
  // Splits a command into the program and its parameters: the program is the
  // text up to where the last ".EXE", ".BAT" or ".COM" ends, else the first
  // word (a word in double quotes may hold blanks); the parameters lose every
  // double quote and every placeholder ("%" up to the next blank), trimmed.
  static void SplitCommand(const std::string& command, std::string& program, std::string& parameters);
};

// Opens the address in the browser; when no browser starts, the user is told
// (widgets::ShowError).
void OpenUrlInBrowser(const std::string& url);
// Starts a mail to the address with the subject; when no mail program
// starts, the user is told (widgets::ShowError).
void ComposeMail(const std::string& address, const std::string& subject);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_GO_TO_WEB_H_
