// Compact Font Format (CFF) font programs for the PDF writer's embedded fonts.
//
// An OpenType font with PostScript outlines keeps them in its "CFF " table.
// The PDF file embeds that table as a subset (FontFile3, CIDFontType0C): the
// same font with the outlines of unused glyphs replaced by an empty glyph,
// glyph numbers kept, so that the text's glyph numbers stay its character
// codes (CID = glyph number).  Subroutines are kept whole.
//
// A font whose outlines come in no table the writer can copy (a Type 1
// font, for one) gets a CFF font program made from its outlines as the
// font engine gives them, in a 1000-unit em.
#ifndef TABULIX_REPORT_CFF_H_
#define TABULIX_REPORT_CFF_H_

#include <QByteArray>
#include <QPainterPath>
#include <cstdint>
#include <string>
#include <vector>

namespace report {

// True when `cff` is a CFF font program this code can subset (one font,
// Type 2 charstrings); `glyphs` gets its number of glyphs.
bool CffReadable(const QByteArray& cff, int& glyphs);

// `cff` with the charstrings of the glyphs whose `keep` is 0 emptied; a
// CID-keyed font's CIDs made its glyph numbers.  Empty when `cff` cannot be
// read.
std::string CffSubset(const QByteArray& cff, const std::vector<uint8_t>& keep);

// A CFF font program named `name` whose glyph g has the outline
// `outlines[g]` (in font units of a 1000-unit em, y upwards) and the
// advance `widths[g]`.
std::string CffFromOutlines(const std::string& name, const std::vector<QPainterPath>& outlines,
                            const std::vector<int32_t>& widths);

}  // namespace report

#endif  // TABULIX_REPORT_CFF_H_
