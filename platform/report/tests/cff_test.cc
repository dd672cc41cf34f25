// The CFF font programs the PDF writer embeds: an OpenType font's CFF table
// subset (name-keyed, and CID-keyed as the writer's own are), and damaged
// tables refused without harm.
#include <QFile>
#include <QPainterPath>
#include <QRawFont>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/cff.h"

namespace report {
namespace {

QByteArray CffOfTestFont() {
  const QRawFont font(QStringLiteral(TABULIX_TESTDATA_DIR "/fonts/NimbusSans-Regular.otf"), 1000);
  return font.isValid() ? font.fontTable("CFF ") : QByteArray();
}

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

TEST(CffTest, SubsetsKeepEveryGlyphNumberAndOnlyTheOutlinesUsed) {
  const QByteArray name_keyed = CffOfTestFont();
  ASSERT_FALSE(name_keyed.isEmpty());
  // A CID-keyed program, as the writer makes from a font's outlines.
  std::vector<QPainterPath> outlines(300);
  std::vector<int32_t> widths(300, 500);
  for (size_t g = 1; g < outlines.size(); ++g) {
    outlines[g].addRect(10.0 + double(g % 7), 0, 400, 600 + double(g));
    outlines[g].addEllipse(100, 100, 200, 300);
  }
  const QByteArray cid_keyed = Bytes(CffFromOutlines("Made", outlines, widths));
  for (const QByteArray& cff : {name_keyed, cid_keyed}) {
    int glyphs = 0;
    ASSERT_TRUE(CffReadable(cff, glyphs));
    ASSERT_GT(glyphs, 100);
    std::vector<uint8_t> keep(size_t(glyphs), 0);
    for (int g : {36, 37, 38, 68, 69, 70}) keep[size_t(g)] = 1;
    const QByteArray subset = Bytes(CffSubset(cff, keep));
    int subset_glyphs = 0;
    EXPECT_TRUE(CffReadable(subset, subset_glyphs));
    EXPECT_EQ(subset_glyphs, glyphs);
    EXPECT_LT(subset.size(), cff.size() / 2);
    // Kept whole, every glyph: the same program, offsets apart.
    const QByteArray whole = Bytes(CffSubset(cff, std::vector<uint8_t>(size_t(glyphs), 1)));
    EXPECT_TRUE(CffReadable(whole, subset_glyphs));
    EXPECT_GE(whole.size(), cff.size() - 64);
  }
}

TEST(CffTest, DamagedTablesAreRefusedWithoutHarm) {
  const QByteArray cff = CffOfTestFont();
  ASSERT_FALSE(cff.isEmpty());
  std::vector<uint8_t> keep(4000, 1);
  int readable = 0;
  // Cut short anywhere, and single bytes changed all over the table's
  // first part (header, INDEXes and DICTs).
  for (qsizetype cut = 0; cut < cff.size(); cut += 97) {
    int glyphs = 0;
    if (CffReadable(cff.left(cut), glyphs)) ++readable;
    (void)CffSubset(cff.left(cut), keep);
  }
  EXPECT_EQ(readable, 0);
  for (qsizetype at = 0; at < std::min<qsizetype>(cff.size(), 2000); ++at) {
    for (char value : {char(0), char(0xFF), char(28), char(30), char(12)}) {
      QByteArray damaged = cff;
      damaged[at] = value;
      int glyphs = 0;
      if (CffReadable(damaged, glyphs)) {
        const std::string subset = CffSubset(damaged, keep);
        EXPECT_FALSE(subset.empty()) << at;
      }
    }
  }
}

}  // namespace
}  // namespace report
