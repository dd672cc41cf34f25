// The pictures of the navigator's buttons, drawn as vector shapes so that they
// are crisp at any size and need no image files.
#ifndef TABULIX_WIDGETS_NAV_GLYPHS_H_
#define TABULIX_WIDGETS_NAV_GLYPHS_H_

#include <QIcon>

namespace widgets {

enum class TGlyph {
  First, Prior, Next, Last, PriorPage, NextPage, Insert, Delete, Edit, Post, Cancel, Refresh,
  SaveBookmark, RestoreBookmark, RecordView, Locate, Filter, Search, Print
};

QIcon GlyphIcon(TGlyph glyph);

}  // namespace widgets

#endif  // TABULIX_WIDGETS_NAV_GLYPHS_H_
