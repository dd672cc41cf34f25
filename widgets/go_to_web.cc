/*
 * Finds the program that the XDG desktop registers as the default for web addresses or mailto
 * links, and starts it detached with the address appended as its last argument. RegisteredCommand
 * walks the MIME types in order, then the mimeapps.list files from most to least important, then
 * each listed desktop id. It takes the Exec line of the first .desktop file found in a data
 * folder. SplitCommand then separates the program from its parameters and drops the placeholders.
 * OpenUrlInBrowser and ComposeMail wrap this and tell the user when nothing starts.
 */
#include "widgets/go_to_web.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

#include "rtl/strings.h"
#include "widgets/prompts.h"

namespace widgets {

namespace {

// An unset variable and one set to an empty text both give the fallback.
QString Env(const char* name, const QString& fallback) {
  QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? fallback : value;
}

// The value of `key` in `section` of a desktop-style file; empty when none.
QString IniValue(const QString& file, const QString& section, const QString& key) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QTextStream in(&f);
  bool in_section = false;
  while (!in.atEnd()) {
    // Lines are trimmed before matching, so indented headers and keys still count. A key that
    // appears before any section header is never found, and the first match in the section wins.
    QString line = in.readLine().trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      in_section = line == QLatin1Char('[') + section + QLatin1Char(']');
      continue;
    }
    if (!in_section) continue;
    qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq > 0 skips lines that have no '=' or have an empty key. For "Exec = foo %u", both the key
    // "Exec" and the value "foo %u" come out trimmed.
    if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
  }
  return {};
}

QStringList DataDirs() {
  // The user's data folder comes first, then the system folders from XDG_DATA_DIRS, split at ':'
  // with empty parts dropped.
  QStringList dirs{Env("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"))};
  dirs += Env("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return dirs;
}

// The mimeapps.list files, most important first.
QStringList MimeAppsLists() {
  // The user's config file comes first, then one in each XDG_CONFIG_DIRS folder, then
  // applications/mimeapps.list in every data folder.
  QStringList lists{Env("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")) +
                    QStringLiteral("/mimeapps.list")};
  for (const QString& d : Env("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    lists << d + QStringLiteral("/mimeapps.list");
  }
  for (const QString& d : DataDirs()) lists << d + QStringLiteral("/applications/mimeapps.list");
  return lists;
}

// The Exec line of the first installed program registered for the types.
std::string RegisteredCommand(const QStringList& types) {
  // Type order beats file order: for web pages, an https handler in any list is taken before an
  // http handler in the user's own list.
  for (const QString& type : types) {
    for (const QString& list : MimeAppsLists()) {
      for (const QString& id : IniValue(list, QStringLiteral("Default Applications"), type)
                                   .split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        for (const QString& dir : DataDirs()) {
          QString desktop = dir + QStringLiteral("/applications/") + id.trimmed();
          // A desktop id whose file is in no data folder is skipped, so the search falls through
          // to the next id.
          if (!QFile::exists(desktop)) continue;
          QString exec = IniValue(desktop, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
          if (!exec.isEmpty()) return exec.toStdString();
        }
      }
    }
  }
  return {};
}

// The words of a parameter text, split at blanks.
QStringList Words(const std::string& text) {
  // Only blanks separate words; SplitCommand has already removed every double quote.
  return QString::fromStdString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool Start(const std::string& program, const std::string& parameters, const QString& last) {
  // With no registered program, nothing is started and the result is false.
  if (program.empty()) return false;
  QStringList args = Words(parameters);
  args << last;
  // startDetached runs the program directly, not through a shell, so the address is always one
  // argument of its own.
  return QProcess::startDetached(QString::fromStdString(program), args);
}

}  // namespace

TGoToWeb::TGoToWeb(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("GoToWeb")); }

void TGoToWeb::SplitCommand(const std::string& command, std::string& program, std::string& parameters) {
  // Matching is done on an upper-cased copy, so ".exe" and ".Exe" both end a program.
  std::string upper = rtl::UpperCase(command);
  size_t split = std::string::npos;
  // Backwards from the end: the last place where an extension of a program ends.
  for (size_t end = upper.size(); end >= 4; --end) {
    std::string ext = upper.substr(end - 4, 4);
    if (ext == ".EXE" || ext == ".BAT" || ext == ".COM") {
      split = end;
      break;
    }
  }
  if (split == std::string::npos) {
    // A program without such an extension: its first word.
    size_t start = command.find_first_not_of(' ');
    if (start == std::string::npos) {
      program.clear();
      parameters.clear();
      return;
    }
    // A leading quote makes the program everything up to and including the closing quote, so in
    // "/opt/my app/run" --new the program keeps "my app" in one piece. With no closing quote, the
    // whole command is the program.
    if (command[start] == '"') {
      size_t close = command.find('"', start + 1);
      split = close == std::string::npos ? command.size() : close + 1;
    } else {
      split = command.find(' ', start);
      if (split == std::string::npos) split = command.size();
    }
  }
  // Quotes are dropped from both parts; they only served to find the split.
  program = rtl::Trim(command.substr(0, split));
  program.erase(std::remove(program.begin(), program.end(), '"'), program.end());
  std::string rest = command.substr(split);
  rest.erase(std::remove(rest.begin(), rest.end(), '"'), rest.end());
  std::string kept;
  for (size_t i = 0; i < rest.size(); ++i) {
    // A '%' starts a placeholder that runs to the next blank and is dropped, with one blank put in
    // its place when a blank follows. For " --new-window %u", kept is " --new-window ", which
    // trims to "--new-window".
    if (rest[i] == '%') {
      while (i < rest.size() && rest[i] != ' ') ++i;
      if (i < rest.size()) kept += ' ';
      continue;
    }
    kept += rest[i];
  }
  // Blanks left by removed placeholders collapse.
  std::string squeezed;
  // For example, "-a %u -b" becomes "-a  -b" once the placeholders are gone, and "-a -b" after
  // this loop.
  for (char c : rtl::Trim(kept)) {
    if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += c;
  }
  parameters = squeezed;
}

std::string TGoToWeb::GetDefaultProgram(bool mail, std::string& parameters) {
  std::string command =
      mail ? RegisteredCommand({QStringLiteral("x-scheme-handler/mailto")})
           : RegisteredCommand({QStringLiteral("x-scheme-handler/https"), QStringLiteral("x-scheme-handler/http"),
                                QStringLiteral("text/html")});
  if (mail) {
    // A drive letter has no meaning here: the placeholder of the system drive
    // stands for nothing.
    size_t at = command.find("%SystemDrive%");
    // Only the first occurrence is removed; 13 is the length of "%SystemDrive%".
    if (at != std::string::npos) command.erase(at, 13);
  }
  std::string program;
  SplitCommand(command, program, parameters);
  return program;
}

bool TGoToWeb::OpenUrl() {
  QUrl url(QString::fromStdString(Url));
  // Any other scheme, or an address Qt cannot parse, is refused before a program is looked up.
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    return false;
  }
  std::string parameters;
  std::string program = GetDefaultProgram(false, parameters);
  return Start(program, parameters, url.toString(QUrl::FullyEncoded));
}

bool TGoToWeb::SendEMail() {
  std::string parameters;
  std::string program = GetDefaultProgram(true, parameters);
  // The address and the subject are encoded, so neither can add recipients
  // or headers of its own.
  QString mailto = QStringLiteral("mailto:") + QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(EMail), "@")) +
                   QStringLiteral("?subject=") +
                   QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(EMailSubject)));
  // Only '@' stays unencoded in the address, so it still reads as user@host. A subject such as
  // "a&cc=x" arrives as "a%26cc%3Dx".
  return Start(program, parameters, mailto);
}

void OpenUrlInBrowser(const std::string& url) {
  bool started = false;
  // Exceptions from building the object or starting the program are caught, so the user still gets
  // the message below instead of the call ending in an exception.
  try {
    TGoToWeb web;
    web.Url = url;
    started = web.OpenUrl();
  } catch (const std::exception&) {
    // Told below as a browser that did not start.
  }
  if (!started) ShowError(nullptr, QString::fromStdString("No web browser could be started for " + url + "."));
}

void ComposeMail(const std::string& address, const std::string& subject) {
  bool started = false;
  try {
    TGoToWeb web;
    web.EMail = address;
    web.EMailSubject = subject;
    started = web.SendEMail();
  } catch (const std::exception&) {
    // Told below as a mail program that did not start.
  }
  // The message is shown with no parent window.
  if (!started) ShowError(nullptr, QString::fromStdString("No mail program could be started for " + address + "."));
}

}  // namespace widgets
