// The headless core of "Create an Index": a new tag of the table's compound
// index or a single-order index file, or new definitions for the active
// index (EDIT), which is rebuilt in place (a tag inside the compound file, a
// single-order file as a new file renamed over the old one).
#ifndef TABULIX_TOOLS_INDEX_DIALOG_H_
#define TABULIX_TOOLS_INDEX_DIALOG_H_

#include <string>
#include <vector>

#include "shell/index_tags.h"
#include "shell/progress.h"
#include "shell/view_arrays.h"

namespace tools {

using tableaccess::TZorvanTable;

enum class TIndexMode { New, Add, Edit };
TIndexMode IndexModeOf(const std::string& mode);  // "NEW", "ADD", "EDIT"

class TCreateIndex {
 public:
  explicit TCreateIndex(TZorvanTable& table);

  // Fills the boxes for the mode (field: NEW's field).
  void Setup(TIndexMode mode, const std::string& field, const shell::TExtraIndexInfoList& extra);

  TIndexMode Mode = TIndexMode::Add;
  std::string Name;
  std::string Expression;
  std::string Condition;
  std::string Path;       // the folder of a single-order file (its case kept)
  int Option = 0;         // 0 None, 1 Unique, 2 Roll-Your-Own
  bool Descending = false;
  bool Compound = true;
  bool CompoundAllowed = true;   // false while the active index is a single-order file
  bool RollYourOwnOffered = true;
  int EditedTag = 0;
  int ActiveOrderAtOpen = 0;

  std::string TableTypeName() const;
  // "Index Tag Name:" / "Index File Name:".
  std::string NameLabel() const;
  // ".NTX" (Clipper), ".QTX" (Quenta), ".IDX" (others).
  std::string SingleOrderExtension() const;
  // Path + "/" + name (+ the extension when the name has none).
  std::string SingleOrderFile() const;
  // "Update" instead of "Create" in EDIT mode.
  std::string CreateCaption() const;
  bool CanCreate() const;

  struct TOutcome {
    bool Ok = false;
    std::string Message;      // the status text / box
    std::string CreatedFile;  // a single-order file to add to the table's extra indexes
    std::string Reason;       // the engine's reason for a failure (shown with the message)
    int32_t ErrorNumber = 0;  // the engine's error number for a failure it reported (0 none)
  };
  // NEW / ADD: builds the index.
  TOutcome Create();
  // EDIT: rebuilds the active index with the new definition.
  TOutcome Update();

 private:
  TZorvanTable& table_;
  tableaccess::TIndexTagList tags_;
};

}  // namespace tools

#endif  // TABULIX_TOOLS_INDEX_DIALOG_H_
