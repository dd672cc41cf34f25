// The user's manual: Markdown pages in one folder (docs/manual in the source tree, installed as
// share/tabulix/manual), the topics that open them (the Help menu's items and F1 in each window)
// and a word search over them. No widgets: the help window shows what this finds.
#ifndef TABULIX_HELP_MANUAL_CATALOG_H_
#define TABULIX_HELP_MANUAL_CATALOG_H_

#include <string>
#include <vector>

namespace help {

// The page a topic opens, "file.md" or "file.md#anchor".
struct TTopicPage {
  const char* Topic;  // a Help menu topic, a window's class name or a plain dialog's object name
  const char* Page;
};

// Every topic with its page: the Help menu's two topics, then each window of the program.
const std::vector<TTopicPage>& TopicPages();

// The page of `topic`; empty when the topic has none.
std::string PageOfTopic(const std::string& topic);

// The manual's folder for a program in `program_folder` (ending in "/"): beside the program
// ("manual/"), in a build tree ("../share/tabulix/manual/") or in an installed tree
// ("../../share/tabulix/manual/"); the first that holds index.md, ending in "/". Empty when none.
std::string FindManualFolder(const std::string& program_folder);

struct TManualEntry {
  std::string File;   // the page's file name in the manual folder
  std::string Title;  // its first "# " heading (the file name when it has none)
};

struct TSearchHit {
  std::string File;
  std::string Title;
  int Count = 0;        // how often the words occur on the page
  std::string Excerpt;  // the line of the first occurrence, trimmed
};

class TManualCatalog {
 public:
  // Reads the contents from `folder`'s index.md: the pages it links, in its order.
  explicit TManualCatalog(std::string folder);

  const std::string& Folder() const { return folder_; }
  // True when the folder holds the contents page.
  bool Available() const { return !entries_.empty(); }
  // The contents page first, then the pages it links, each once.
  const std::vector<TManualEntry>& Entries() const { return entries_; }
  // The pages holding every word of `words` (letters compared without regard to case), the most
  // occurrences first; empty for no words.
  std::vector<TSearchHit> Search(const std::string& words) const;

 private:
  std::string folder_;
  std::vector<TManualEntry> entries_;
};

}  // namespace help

#endif  // TABULIX_HELP_MANUAL_CATALOG_H_
