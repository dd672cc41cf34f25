/*
 * Confines the files named by a statement's tables to a data folder and to folders passed to
 * Allow. Resolve works on the text: it turns "\" into "/", refuses empty names and any part made
 * only of two or more dots, takes an absolute name only under the data folder or an allowed
 * folder, and joins a relative name to the data folder. LeavesByLink then checks the disk,
 * following symbolic links of the file and of its same-named siblings.
 */
#include "lib/table_paths.h"

#include <filesystem>

#include "rtl/strings.h"

namespace sqlengine {
namespace {

// An empty folder stays empty, so a relative name resolves against the current folder: data folder
// "" plus "t.dbf" gives "t.dbf".
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The lexically normal form of an absolute path, ending in "/" for folders.
std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

}  // namespace

std::string SlashSeparated(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool IsAbsoluteTableName(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool HasParentReference(std::string_view name) {
  std::string text = SlashSeparated(name);
  size_t start = 0;
  for (;;) {
    size_t end = text.find('/', start);
    std::string_view part = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Trailing blanks and dots name the same file on some systems: ".. " and "..." count too.
    size_t last = part.find_last_not_of(' ');
    part = part.substr(0, last == std::string_view::npos ? 0 : last + 1);
    // Two or more dots and nothing else match, so "..", "..." and ".. " do, while "." and
    // ".hidden" do not.
    if (part.size() >= 2 && part.find_first_not_of('.') == std::string_view::npos) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

std::string FileNamePart(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

TTableFolders::TTableFolders(std::string data_folder) : data_folder_(WithSlash(std::move(data_folder))) {}

void TTableFolders::SetDataFolder(std::string folder) { data_folder_ = WithSlash(std::move(folder)); }

void TTableFolders::Allow(const std::string& folder) {
  // Stored in normal form with a trailing "/", so "/db/./x" and "/db/x/" both become "/db/x/", and
  // only the first call adds it.
  std::string normal = WithSlash(Normal(SlashSeparated(folder)));
  for (const std::string& a : allowed_) {
    if (a == normal) return;
  }
  allowed_.push_back(std::move(normal));
}

bool TTableFolders::InsideAllowed(const std::string& path) const {
  std::string normal = Normal(path);
  for (const std::string& a : allowed_) {
    // The path must reach past the folder's "/": with "/db/x/" allowed, "/db/x/t" passes, while
    // "/db/x/" itself and "/db/xy" do not.
    if (normal.size() > a.size() && normal.compare(0, a.size(), a) == 0) return true;
  }
  return false;
}

bool TTableFolders::Resolve(std::string_view name, std::string& path, std::string& error) const {
  std::string text = SlashSeparated(name);
  if (text.empty()) {
    error = "Missing table name";
    return false;
  }
  // The ".." test runs before the absolute test, so "/db/../etc/t" is refused before the prefix
  // comparison below sees it.
  if (HasParentReference(text)) {
    error = "The table name " + std::string(name) + " leaves the data folder";
    return false;
  }
  if (IsAbsoluteTableName(text)) {
    const bool in_data_folder = !data_folder_.empty() && data_folder_[0] == '/' &&
                                Normal(text).compare(0, Normal(data_folder_).size(), Normal(data_folder_)) == 0 &&
                                Normal(text).size() > Normal(data_folder_).size();
    // After SlashSeparated a drive name such as "C:\T" still fails text[0] != '/', so it is always
    // refused.
    if (text[0] != '/' || (!in_data_folder && !InsideAllowed(text))) {
      error = "The table name " + std::string(name) + " leaves the data folder";
      return false;
    }
    path = text;
    return true;
  }
  path = data_folder_ + text;
  return true;
}

namespace {

// Where `p` leads, its links followed (a link whose target is not there yet
// leads to that target).
bool RealPath(const std::filesystem::path& p, std::filesystem::path& real) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = p;
  // Links are followed one hop at a time, a relative target taken from the link's own folder; more
  // than 40 hops fails.
  for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    if (hops >= 40) return false;
    fs::path next = fs::read_symlink(target, ec);
    if (ec) return false;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  // weakly_canonical resolves what exists and keeps a missing tail, so a file not created yet
  // still gets a path.
  real = fs::weakly_canonical(target, ec);
  return !ec;
}

bool Inside(const std::filesystem::path& real, const std::filesystem::path& folder) {
  const std::filesystem::path relative = real.lexically_relative(folder);
  // Example: "/db/t.dbf" against "/db" gives "t.dbf", inside; "/etc/x" gives "../etc/x", outside;
  // the folder itself gives ".", inside.
  return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

}  // namespace

bool TTableFolders::LeavesByLink(const std::string& path, std::string& error) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder;
  // If the data folder cannot be resolved, the result is false and `error` is left as it was.
  if (!RealPath(data_folder_.empty() ? fs::current_path(ec) : fs::path(data_folder_), folder)) return false;
  // The allowed folders count as the data folder does.
  std::vector<fs::path> inside{folder};
  for (const std::string& a : allowed_) {
    fs::path real;
    if (RealPath(a, real)) inside.push_back(real);
  }
  const fs::path file(path);
  std::vector<fs::path> files{file};
  const std::string stem = rtl::UpperCase(file.stem().string());
  for (const auto& entry : fs::directory_iterator(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec)) {
    // Siblings match by stem ignoring case: for "T.DBF", files such as "t.fpt" or "T.CDX" are
    // checked too; an unreadable folder leaves only the file itself.
    if (rtl::UpperCase(entry.path().stem().string()) == stem && entry.path() != file) files.push_back(entry.path());
  }
  for (const fs::path& f : files) {
    fs::path real;
    bool ok = RealPath(f, real);
    bool in = false;
    // A file whose links cannot be followed counts as outside every folder.
    for (const fs::path& d : inside) in = in || (ok && Inside(real, d));
    if (!in) {
      error = "The table file " + f.string() + " leads out of the data folder through a symbolic link";
      return true;
    }
  }
  return false;
}

}  // namespace sqlengine
