// The one conversion between table bytes and the text widgets show.  Table
// data are 8-bit bytes in the table's code page: Windows-1252 (ANSI), or a DOS
// page (OEM).  Every widget of this library shows and takes table text
// through a TTableTextCodec, never through the locale's 8-bit codec.
//
// OEM bytes are shown as the characters of their page (a box-drawing line
// stays a line), and text goes back to the page byte of each character, so
// editing one character of an OEM field never disturbs the others.  Only a
// character the page lacks is translated: to the page's look-alike of its
// ANSI form, else '?'.
//
// A table the engine already translates (TZorvanTable::OEMTranslate) hands
// out ANSI bytes: its widgets use the ANSI codec.
//
// A table whose header names its code page (TZorvanTable::TextCodePage) is
// shown and edited in that page (ForPage): every byte shows as the page's
// character, and text goes back to the page's bytes with nothing replaced:
// a character the page lacks is refused (ToTableBytes).
#ifndef TABULIX_WIDGETS_TEXT_CODEC_H_
#define TABULIX_WIDGETS_TEXT_CODEC_H_

#include <QString>
#include <string>
#include <string_view>

#include "rtl/codepage.h"

namespace widgets {

class TTableTextCodec {
 public:
  // ANSI (Windows-1252) bytes.
  TTableTextCodec() = default;
  // OEM bytes of `page`: translated to ANSI before they are shown, and back to
  // the page when text is stored.
  static TTableTextCodec Oem(rtl::TOemCodePage page = rtl::TOemCodePage::cp437);
  // Bytes of the single-byte code page `page` (rtl::KnownCodePage); 1252 and
  // an unknown page give the ANSI codec.
  static TTableTextCodec ForPage(int page);

  bool IsOem() const { return oem_; }
  // The code page of the bytes: 1252 (ANSI), the OEM page, or ForPage's.
  int Page() const { return page_no_ != 0 ? page_no_ : oem_ ? static_cast<int>(page_) : 1252; }
  rtl::TOemCodePage OemPage() const { return page_; }

  // Table bytes as text.  Zero bytes stop nothing: every byte is shown.
  QString ToText(std::string_view bytes) const;
  // Text as table bytes.  A character the page lacks becomes '?'.
  std::string ToBytes(const QString& text) const;
  // True when every character of `text` survives ToBytes unchanged (so a
  // control can warn before a character is lost).
  bool CanEncode(const QString& text) const;
  // Text as table bytes for storing: ToBytes, but a character the page lacks
  // raises an rtl::Exception that names it and the page ("The character 'Ł'
  // cannot be stored in this table's code page (Windows-1251).").
  std::string ToTableBytes(const QString& text) const;

  bool operator==(const TTableTextCodec& other) const {
    return oem_ == other.oem_ && page_ == other.page_ && page_no_ == other.page_no_;
  }

 private:
  bool oem_ = false;
  rtl::TOemCodePage page_ = rtl::TOemCodePage::cp437;
  int page_no_ = 0;  // ForPage's page; 0 for ANSI and OEM
};

// The codec of the table the main window has open (ANSI while none is): the
// table tools and the expression builder take and show the table's texts
// (FOR conditions, expressions, values) through it.  The main window sets it
// when a table opens.
const TTableTextCodec& MainTableCodec();
void SetMainTableCodec(const TTableTextCodec& codec);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_TEXT_CODEC_H_
