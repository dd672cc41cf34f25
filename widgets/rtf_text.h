// Rich text memos: the RTF that rich-edit controls store in memo fields, read
// into a QTextDocument and written back from one.  The reader understands
// what plain editors write: paragraphs, line breaks and tabs, bold, italic,
// underline, font size, font and colour tables, alignment, \'hh bytes of the
// document's code page (Windows-1252) and \uN characters; it skips pictures,
// headers and the other destinations it does not show.  The writer produces
// the same subset, so a memo read and written again keeps its text and look.
#ifndef TABULIX_WIDGETS_RTF_TEXT_H_
#define TABULIX_WIDGETS_RTF_TEXT_H_

#include <QString>
#include <string>

class QTextDocument;

namespace widgets {

// True when the bytes are an RTF document ("{\rtf" after leading blanks).
bool LooksLikeRtf(const std::string& bytes);
// Replaces the document's content by the RTF's.  Malformed RTF (unbalanced
// braces, a truncated control word) is read as far as it goes.
void RtfToDocument(const std::string& rtf, QTextDocument& document);
// The document as RTF (ASCII bytes).
std::string DocumentToRtf(const QTextDocument& document);
// The plain text of an RTF document, paragraphs separated by "\n".
QString RtfToPlainText(const std::string& rtf);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_RTF_TEXT_H_
