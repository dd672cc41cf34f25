// Pieces the main window's files and its pages share (internal to
// shell/app's window): the text codec shortcuts, the toolbar pictures, and
// the hex views' font and headings.
#ifndef TABULIX_SHELL_APP_MAIN_WINDOW_PARTS_H_
#define TABULIX_SHELL_APP_MAIN_WINDOW_PARTS_H_

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <string>

#include "widgets/text_codec.h"

class QLabel;
class QPlainTextEdit;

namespace app {

class TMainCore;

namespace main_window_parts {

inline const widgets::TTableTextCodec kAnsi;

inline QString T(const std::string& bytes) { return kAnsi.ToText(bytes); }
inline std::string B(const QString& text) { return kAnsi.ToBytes(text); }
inline QString P(const std::string& path) { return QString::fromStdString(path); }
// The codec of the main window's table's text: its own code page
// (widgets::DataSetCodec), ANSI while no table is open.
widgets::TTableTextCodec TableCodec(TMainCore& core);

// A small picture with a few letters for a toolbar button.
QIcon LetterIcon(const QString& letters, const QColor& color);
// A bitmap resource of the program as an icon (its magenta mask colour
// transparent); `fallback` when there is no such bitmap.
QIcon ResourceIcon(const char* name, const QIcon& fallback);
// The fixed-pitch font of the hex views.
QFont HexFont();
// The headings over a hex view's columns ("00000000: ", 16 bytes of "XX "
// with a blank after the eighth, two blanks, the text), in bold letters as
// wide as the view's plain ones, starting where the view's text does.
void SetHexHeadings(QLabel* head, QPlainTextEdit* view);

}  // namespace main_window_parts

}  // namespace app

#endif  // TABULIX_SHELL_APP_MAIN_WINDOW_PARTS_H_
