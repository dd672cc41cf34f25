/*
 * Converts between RTF bytes and QTextDocument. RtfReader walks the input once, keeping a stack of
 * GroupState copies for braces, collecting font and colour tables, and buffering text in pending_
 * until a format change, group edge or paragraph flushes it with the current format; with no
 * document it only builds the plain string. DocumentToRtf numbers fonts and colours as fragments
 * use them and writes one \plain group per fragment, escaping characters through AppendEscaped.
 */
#include "widgets/rtf_text.h"

#include <QColor>
#include <cctype>
#include <cstdio>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <map>
#include <vector>

#include "rtl/codepage.h"

namespace widgets {

// Leading blanks are skipped; a tail shorter than five characters never compares equal, so "
// {\rt" is false.
bool LooksLikeRtf(const std::string& bytes) {
  size_t i = bytes.find_first_not_of(" \t\r\n");
  return i != std::string::npos && bytes.compare(i, 5, "{\\rtf") == 0;
}

namespace {

// Character and paragraph state of one RTF group.
struct GroupState {
  bool bold = false, italic = false, underline = false;
  int half_points = 24;  // \fsN
  int color = 0;         // \cfN, 0 = automatic
  int font = -1;         // \fN
  Qt::Alignment align = Qt::AlignLeft;
  int skip_after_unicode = 1;  // \ucN
  bool skip = false;           // inside a destination that is not shown
  // 0 for body text; inside a table Text feeds the table instead of the document.
  int table = 0;               // 1 font table, 2 colour table
};

class RtfReader {
 public:
  RtfReader(const std::string& rtf, QTextDocument* document) : rtf_(rtf), document_(document) {}

  QString Run() {
    if (document_ != nullptr) {
      document_->clear();
      cursor_ = QTextCursor(document_);
    }
    stack_.push_back(GroupState{});
    bool first_block = true;
    while (pos_ < rtf_.size()) {
      char c = rtf_[pos_];
      // Pending text is flushed before the state is copied or popped, so it keeps the format of
      // the group it was typed in.
      if (c == '{') {
        ++pos_;
        Flush();
        stack_.push_back(stack_.back());
      } else if (c == '}') {
        ++pos_;
        Flush();
        // The root state is never popped, so a stray closing brace cannot empty the stack; a font
        // name still open when its table group closes is stored.
        if (stack_.size() > 1) {
          if (stack_.back().table == 1 && !font_name_.isEmpty()) EndFontEntry();
          stack_.pop_back();
        }
      } else if (c == '\\') {
        ControlWord(first_block);
      } else if (c == '\r' || c == '\n') {
        ++pos_;
      } else {
        ++pos_;
        if (unicode_skip_ > 0) {
          // The stand-in a writer put after a \u character for old readers.
          --unicode_skip_;
          continue;
        }
        Text(QChar(static_cast<char16_t>(rtl::Cp1252ToUnicode(static_cast<std::uint8_t>(c)))));
      }
    }
    Flush();
    return plain_;
  }

 private:
  GroupState& State() { return stack_.back(); }

  // The value of a hex digit; a large negative number for anything else.
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1000;
  }

  // In the font table a ';' ends an entry; in the colour table it appends the colour gathered from
  // \red, \green and \blue and resets them to 0.
  void Text(QChar ch) {
    GroupState& s = State();
    if (s.table == 1) {
      if (ch == QLatin1Char(';')) EndFontEntry();
      else font_name_.append(ch);
      return;
    }
    if (s.table == 2) {
      if (ch == QLatin1Char(';')) {
        colors_.push_back(QColor(red_, green_, blue_));
        red_ = green_ = blue_ = 0;
      }
      return;
    }
    if (s.skip) return;
    pending_.append(ch);
  }

  void EndFontEntry() {
    fonts_[current_font_] = font_name_.trimmed();
    font_name_.clear();
  }

  // Writes the pending text with the current character format.
  void Flush() {
    if (pending_.isEmpty()) return;
    plain_.append(pending_);
    if (document_ != nullptr) {
      const GroupState& s = State();
      QTextCharFormat f;
      f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
      f.setFontItalic(s.italic);
      f.setFontUnderline(s.underline);
      f.setFontPointSize(s.half_points / 2.0);
      // \cf0 and indices past the table leave the default colour.
      if (s.color > 0 && s.color < static_cast<int>(colors_.size())) f.setForeground(colors_[static_cast<size_t>(s.color)]);
      auto font = fonts_.find(s.font);
      if (font != fonts_.end() && !font->second.isEmpty()) f.setFontFamilies({font->second});
      cursor_.insertText(pending_, f);
      // The block takes the alignment of the group whose text last ended in it.
      QTextBlockFormat b = cursor_.blockFormat();
      if (b.alignment() != s.align) {
        b.setAlignment(s.align);
        cursor_.setBlockFormat(b);
      }
    }
    pending_.clear();
  }

  // Block alignment is set before insertBlock, which copies the current block format, so the new
  // block starts with the same alignment.
  void Paragraph() {
    Flush();
    plain_.append(QChar('\n'));
    if (document_ != nullptr) {
      QTextBlockFormat b = cursor_.blockFormat();
      b.setAlignment(State().align);
      cursor_.setBlockFormat(b);
      cursor_.insertBlock();
    }
  }

  // A non-letter after the backslash is a control symbol handled alone; otherwise letters form the
  // word, an optional sign and digits its value, and one following space is consumed: "\fs20 x"
  // gives word fs, value 20, and x as the next text.
  void ControlWord(bool& first_block) {
    ++pos_;  // the backslash
    if (pos_ >= rtf_.size()) return;
    char c = rtf_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      switch (c) {
        case '\\':
        case '{':
        case '}': Text(QChar(c)); break;
        case '~': Text(QChar(0x00A0)); break;
        case '_': Text(QChar(0x2011)); break;
        case '-': break;
        case '*': State().skip = true; break;
        case '\'': {
          if (pos_ + 2 <= rtf_.size()) {
            // Any non-hex digit makes the sum negative, since a bad digit contributes at least
            // -1000 against at most 240 from the other, so the byte is dropped.
            int byte = HexDigit(rtf_[pos_]) * 16 + HexDigit(rtf_[pos_ + 1]);
            pos_ += 2;
            if (byte < 0) break;
            if (unicode_skip_ > 0) {
              --unicode_skip_;
              break;
            }
            Text(QChar(static_cast<char16_t>(rtl::Cp1252ToUnicode(static_cast<std::uint8_t>(byte)))));
          }
          break;
        }
        case '\r':
        case '\n': Paragraph(); break;
        default: break;
      }
      return;
    }
    size_t start = pos_;
    while (pos_ < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[pos_]))) ++pos_;
    std::string word = rtf_.substr(start, pos_ - start);
    bool has_value = false;
    long value = 0;
    if (pos_ < rtf_.size() && (rtf_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(rtf_[pos_])))) {
      size_t vstart = pos_;
      // At most 10 characters, sign included, are read; a lone '-' or a value out of range for
      // long throws, which leaves has_value false and value 0.
      ++pos_;
      while (pos_ < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[pos_])) && pos_ - vstart < 10) ++pos_;
      try {
        value = std::stol(rtf_.substr(vstart, pos_ - vstart));
        has_value = true;
      } catch (...) {
        value = 0;
      }
    }
    if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;
    Apply(word, has_value, value, first_block);
  }

  // Skipped destinations and tables are recognised first; words inside a table only feed it, words
  // in skipped groups are ignored, and the rest either insert a character or flush and change the
  // group's format.
  void Apply(const std::string& w, bool has_value, long v, bool& first_block) {
    GroupState& s = State();
    // Destinations whose text is not part of the document.
    static const char* const kSkipped[] = {"stylesheet", "info", "pict", "header", "footer", "headerl", "headerr",
                                           "footerl", "footerr", "object", "field", "fldinst", "generator",
                                           "listtable", "listoverridetable", "rsidtbl", "xmlnstbl", "themedata",
                                           "colorschememapping", "datastore", "latentstyles", "pntext", "pntxta",
                                           "pntxtb", "bkmkstart", "bkmkend"};
    for (const char* d : kSkipped) {
      if (w == d) {
        Flush();
        s.skip = true;
        return;
      }
    }
    if (w == "fonttbl") {
      Flush();
      s.table = 1;
      return;
    }
    if (w == "colortbl") {
      Flush();
      s.table = 2;
      // Clearing drops the initial entry; the table's leading ';' then fills index 0, which \cf0
      // never reads.
      colors_.clear();
      return;
    }
    // \fN inside the font table starts entry N, closing an entry still open.
    if (s.table == 1 && w == "f") {
      if (!font_name_.isEmpty()) EndFontEntry();
      current_font_ = static_cast<int>(v);
      return;
    }
    if (s.table == 2) {
      int c = static_cast<int>(v);
      if (w == "red") red_ = c;
      else if (w == "green") green_ = c;
      else if (w == "blue") blue_ = c;
      return;
    }
    if (s.skip || s.table != 0) return;
    if (w == "par" || w == "sect") {
      Paragraph();
      first_block = false;
    } else if (w == "line") {
      Text(QChar(QChar::LineSeparator));
    } else if (w == "tab") {
      Text(QChar('\t'));
    } else if (w == "emdash") {
      Text(QChar(0x2014));
    } else if (w == "endash") {
      Text(QChar(0x2013));
    } else if (w == "bullet") {
      Text(QChar(0x2022));
    } else if (w == "lquote") {
      Text(QChar(0x2018));
    } else if (w == "rquote") {
      Text(QChar(0x2019));
    } else if (w == "ldblquote") {
      Text(QChar(0x201C));
    } else if (w == "rdblquote") {
      Text(QChar(0x201D));
    } else if (w == "u" && has_value) {
      long cp = v < 0 ? v + 65536 : v;
      Text(QChar(static_cast<char16_t>(cp)));
      unicode_skip_ = s.skip_after_unicode;
    } else if (w == "uc") {
      s.skip_after_unicode = static_cast<int>(v);
    } else {
      Flush();
      // A bare word or a non-zero value turns a toggle on: \b and \b1 set bold, \b0 clears it.
      bool on = !has_value || v != 0;
      if (w == "b") s.bold = on;
      else if (w == "i") s.italic = on;
      else if (w == "ul") s.underline = on;
      else if (w == "ulnone") s.underline = false;
      else if (w == "fs" && has_value && v > 0) s.half_points = static_cast<int>(v);
      else if (w == "cf") s.color = static_cast<int>(v);
      else if (w == "f") s.font = static_cast<int>(v);
      else if (w == "plain") {
        s.bold = s.italic = s.underline = false;
        s.half_points = 24;
        s.color = 0;
      } else if (w == "pard") s.align = Qt::AlignLeft;
      else if (w == "qc") s.align = Qt::AlignHCenter;
      else if (w == "qr") s.align = Qt::AlignRight;
      else if (w == "qj") s.align = Qt::AlignJustify;
      else if (w == "ql") s.align = Qt::AlignLeft;
    }
    // Characters that replace a \u are skipped only right after it.
    if (w != "u") unicode_skip_ = 0;
  }

  const std::string& rtf_;
  QTextDocument* document_;
  QTextCursor cursor_;
  size_t pos_ = 0;
  std::vector<GroupState> stack_;
  QString pending_, plain_;
  std::map<int, QString> fonts_;
  int current_font_ = 0;
  QString font_name_;
  std::vector<QColor> colors_{QColor()};
  int red_ = 0, green_ = 0, blue_ = 0;
  int unicode_skip_ = 0;
};

void AppendEscaped(std::string& out, const QString& text) {
  for (QChar ch : text) {
    char16_t u = ch.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u == QChar::LineSeparator) {
      out += "\\line ";
    } else if (u >= 0x20 && u < 0x80) {
      out += static_cast<char>(u);
    } else if (std::uint8_t b = 0; u >= 0x80 && rtl::UnicodeToCp1252(u, b)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\'%02x", b);
      out += hex;
    } else if (u >= 0x80) {
      out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
    }
  }
}

}  // namespace

void RtfToDocument(const std::string& rtf, QTextDocument& document) { RtfReader(rtf, &document).Run(); }

// Trailing newlines from final \par words are dropped.
QString RtfToPlainText(const std::string& rtf) {
  QString text = RtfReader(rtf, nullptr).Run();
  while (text.endsWith(QChar('\n'))) text.chop(1);
  return text;
}

std::string DocumentToRtf(const QTextDocument& document) {
  // Tables of the fonts and colours the document uses.
  std::vector<QString> fonts{document.defaultFont().family()};
  std::vector<QColor> colors;
  // Font 0 is the document's default family, matching \deff0; families are numbered in order of
  // first use.
  auto font_index = [&](const QString& family) {
    for (size_t i = 0; i < fonts.size(); ++i) {
      if (fonts[i] == family) return static_cast<int>(i);
    }
    fonts.push_back(family);
    return static_cast<int>(fonts.size() - 1);
  };
  // Colour numbers start at 1 because the table written below opens with an empty entry for the
  // automatic colour.
  auto color_index = [&](const QColor& c) {
    for (size_t i = 0; i < colors.size(); ++i) {
      if (colors[i] == c) return static_cast<int>(i + 1);
    }
    colors.push_back(c);
    return static_cast<int>(colors.size());
  };
  std::string body;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // \pard resets to left alignment, so left blocks need no word; centre is tested before right
    // and justify.
    body += "\\pard";
    Qt::Alignment a = block.blockFormat().alignment();
    if (a & Qt::AlignHCenter) body += "\\qc";
    else if (a & Qt::AlignRight) body += "\\qr";
    else if (a & Qt::AlignJustify) body += "\\qj";
    body += ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      QTextCharFormat f = frag.charFormat();
      // Each fragment is a group starting with \plain, so its format cannot leak into the next.
      body += "{\\plain";
      QStringList families = f.fontFamilies().toStringList();
      if (!families.isEmpty()) body += "\\f" + std::to_string(font_index(families.first()));
      if (f.fontWeight() >= QFont::Bold) body += "\\b";
      if (f.fontItalic()) body += "\\i";
      if (f.fontUnderline()) body += "\\ul";
      double points = f.fontPointSize() > 0 ? f.fontPointSize() : document.defaultFont().pointSizeF();
      // Point sizes are doubled and rounded: 10.3 points gives \fs21; a fragment without a size
      // uses the default font's.
      if (points > 0) body += "\\fs" + std::to_string(static_cast<int>(points * 2 + 0.5));
      if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
        body += "\\cf" + std::to_string(color_index(f.foreground().color()));
      }
      body += ' ';
      AppendEscaped(body, frag.text());
      body += '}';
    }
    // \par only separates blocks, so reading the result back adds no empty block at the end.
    if (block.next().isValid()) body += "\\par\r\n";
  }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i) {
    out += "{\\f" + std::to_string(i) + " ";
    AppendEscaped(out, fonts[i]);
    out += ";}";
  }
  out += "}";
  if (!colors.empty()) {
    out += "{\\colortbl;";
    for (const QColor& c : colors) {
      out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
             std::to_string(c.blue()) + ";";
    }
    out += "}";
  }
  out += "\r\n" + body + "}";
  return out;
}

}  // namespace widgets
