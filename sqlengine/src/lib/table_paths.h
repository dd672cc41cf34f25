// File names of the tables a statement names, kept inside the prepared
// query's data folder: a name may reach into sub-folders but never above the
// folder (no ".." part); an absolute name is accepted only inside the data
// folder (or a folder allowed explicitly).  Names written on Windows-era
// systems ("SUB\T.DBF") use "\" as a separator too.  A table that is
// written must not lie outside the folder through a symbolic link either.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sqlengine {

// `name` with every "\" turned into "/".
std::string SlashSeparated(std::string_view name);
// True for "/x", "\x" and names with a drive ("C:x").
bool IsAbsoluteTableName(std::string_view name);
// True when a part of the name (between separators) is "..".
bool HasParentReference(std::string_view name);
// The file-name part of `name` (after the last "/" or "\").
std::string FileNamePart(std::string_view name);

// The folders from which absolute names are accepted, and the data folder.
class TTableFolders {
 public:
  explicit TTableFolders(std::string data_folder = {});
  const std::string& DataFolder() const { return data_folder_; }
  void SetDataFolder(std::string folder);
  // Accepts absolute names inside `folder` (its lexical form) from now on.
  void Allow(const std::string& folder);

  // The path of `name`: inside the data folder for a relative name, as
  // written for an absolute name inside an allowed folder.  False, with the
  // reason in `error`, for a name that would leave these folders.
  bool Resolve(std::string_view name, std::string& path, std::string& error) const;
  // True, with the reason in `error`, when the table file `path` or a file
  // of the same name beside it (memo, index), its symbolic links followed,
  // lies outside the data folder; for a file that is not there yet, its
  // folder counts.
  bool LeavesByLink(const std::string& path, std::string& error) const;

 private:
  bool InsideAllowed(const std::string& path) const;

  std::string data_folder_;             // ends with "/" (empty: the current folder)
  std::vector<std::string> allowed_;    // each ends with "/"
};

}  // namespace sqlengine
