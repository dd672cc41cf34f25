// TIndexesPage: the commands of the main window's Indexes page on the
// table's index files: which lines are files of their own, opening further
// single-order index files, closing one, deleting a tag.  The list itself
// is the table's orders (TMainOrders), which the page shows.
#ifndef TABULIX_SHELL_APP_INDEXES_PAGE_H_
#define TABULIX_SHELL_APP_INDEXES_PAGE_H_

#include <functional>
#include <string>
#include <vector>

#include "shell/app/main_context.h"
#include "shell/app/main_orders.h"

namespace app {

class TIndexesPage {
 public:
  TIndexesPage(TMainContext& context, TMainOrders& orders) : context_(context), orders_(orders) {}
  TIndexesPage(const TIndexesPage&) = delete;
  TIndexesPage& operator=(const TIndexesPage&) = delete;

  // Adds index files to the table ("&OPEN single order index").
  void OpenSingleIndexes(const std::vector<std::string>& files);
  // "&Close this index...": line n of the index list.
  void CloseIndexLine(int line);
  // "&Delete this index tag...": line n of the index list.
  void DeleteIndexLine(int line);
  // Line n is an index file of its own (not a tag of the structural index).
  bool IndexLineIsFile(int line);

 private:
  void ChangeIndexFiles(const std::function<void()>& change);

  TMainContext& context_;
  TMainOrders& orders_;
};

}  // namespace app

#endif  // TABULIX_SHELL_APP_INDEXES_PAGE_H_
