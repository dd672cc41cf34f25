// TFileVersionInfo: the running program's version texts, as the about box
// shows them.  The texts are compiled into the program (the build writes the
// version numbers).
#ifndef TABULIX_WIDGETS_VERSION_INFO_H_
#define TABULIX_WIDGETS_VERSION_INFO_H_

#include <string>

namespace widgets {

class TFileVersionInfo {
 public:
  // Fills the ten texts from the program's version block; true when there is
  // one.  Without one it shows "No version information found..." and leaves
  // the texts as they are.
  bool Read();

  std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTradeMarks,
      OriginalFileName, ProductName, ProductVersion, Comments;

  // Whether the program carries a version block (tests take it away).
  static void SetVersionBlockPresentForTesting(bool present);
};

// Whether this build is a beta, and the date it was released.
inline constexpr bool kBetaBuild = false;
inline constexpr const char* kReleaseDate = "December 2025";

}  // namespace widgets

#endif  // TABULIX_WIDGETS_VERSION_INFO_H_
