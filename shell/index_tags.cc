/*
 * Creates, rebuilds, deletes and looks up a table's indexes, and finds index files the engine
 * reports as out of date. The engine can fail without raising, so calls run under
 * TQuietEngineErrors and the engine's text becomes one message or failure line. IndexTagList is a
 * shared list that CollectIndexList fills and the delete, rebuild and create routines read.
 * Rebuilds reopen the table exclusively with no index chosen, build tags into a fresh file that
 * replaces the structural index, then restore the saved table state.
 */
#include "shell/index_tags.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "rtl/strings.h"
#include "shell/engine_errors.h"
#include "shell/progress.h"
#include "shell/prompt_service.h"
#include "shell/small_routines.h"
#include "shell/table_files.h"
#include "shell/table_ops.h"
#include "tableaccess/index_list.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Any table type other than ttTQNTX is treated as keeping its tags in one compound file.
bool Compound(const tableaccess::TZorvanTable& table) { return table.TableType() != tableaccess::ttTQNTX; }

// A name beside the table for a new compound index file, not in use.
std::string FreshIndexPath(const std::string& table_path, const std::string& extension) {
  // The generator is seeded once and kept; the loop retries until symlink_status finds nothing at
  // the path, so even a dangling link counts as taken.
  static std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<int> digit(0, 35);
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (;;) {
    std::string name = "~";
    for (int i = 0; i < 7; ++i) name += kLetters[digit(generator)];
    std::string path = rtl::ExtractFilePath(table_path) + name + rtl::LowerCase(extension);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return path;
  }
}

// Creates one index; false on failure, with one message naming the index
// and the engine's reason when asked, or that line added to `failures` for
// the caller to tell (given, no message is shown).
bool CreateIndex(tableaccess::TZorvanTable& table, const tableaccess::TIndexRec& rec, const std::string& compound_file,
                 bool report_errors, std::string* failures = nullptr) {
  std::string reason;
  const bool created = CreateIndexOf(table, rec, compound_file, &reason);
  // A given `failures` string wins over report_errors: the line is collected, newline-separated,
  // and no message is shown.
  if (!created && failures != nullptr) {
    if (!failures->empty()) *failures += "\n";
    *failures += rec.IndexFile + (reason.empty() ? std::string() : ": " + reason);
  } else if (!created && report_errors) {
    MessageDlg("Error rebuilding index tag " + rec.IndexFile + (reason.empty() ? std::string() : "\n\n" + reason),
               mtError, mbOK);
  }
  return created;
}

// Whether the table, open, knows an index of that name.
bool HasIndex(tableaccess::TZorvanTable& table, const std::string& name) {
  return !name.empty() && FindIndexTagByName(table, name) > 0;
}

// Puts the table's state back after its indexes changed: the index name only
// when that index still exists.
void RestoreAfterIndexChange(tableaccess::TZorvanTable& table, tableaccess::TTableState state) {
  const std::string index_name = state.IndexName;
  // The name is cleared before the restore so it does not try to select an index that may be gone;
  // it is set afterwards only if HasIndex still finds it.
  state.IndexName.clear();
  RestoreTableState(table, state);
  try {
    if (table.Active() && HasIndex(table, index_name)) table.SetIndexName(index_name);
  } catch (const std::exception&) {
    // The table stays in natural order; the engine's error box has shown why the index could not be chosen.
  }
}

// Rebuilds the given indexes: tags into a new structural index that
// replaces the old one once built (or, with no tag left, the structural
// index goes), separate files in place.
bool RebuildIndexes(tableaccess::TZorvanTable& table, const tableaccess::TIndexTagList& records, bool report_errors,
                    std::string* failures = nullptr) {
  tableaccess::TTableState state;
  if (!tableaccess::SaveTableState(table, state)) return false;
  bool all_built = true;
  std::string temp;
  try {
    if (table.Active()) table.Close();
    // Reopening exclusively with no index chosen and no extra index files keeps the old index
    // files out of use while they are rebuilt or replaced.
    table.SetIndexName("");
    table.SetExtraIndexes({});
    table.SetExclusive(true);
    table.Open();
    const std::string structural = tableaccess::StructuralIndexPath(table);
    bool has_tags = false;
    for (const tableaccess::TIndexRec& rec : records) has_tags = has_tags || rec.IsTag != 0;
    // Tags go into a fresh file beside the table, so the old structural index stays intact until
    // the new one is built.
    if (has_tags) temp = FreshIndexPath(tableaccess::TableFullFileName(table), table.GetIndexExtension());
    int built_tags = 0;
    for (const tableaccess::TIndexRec& rec : records) {
      // CreateIndex is called before the && so every record is attempted even after one fails.
      bool created = CreateIndex(table, rec, temp, report_errors, failures);
      all_built = all_built && created;
      if (created && rec.IsTag) ++built_tags;
    }
    table.Close();
    // The temp file replaces the structural index only when at least one tag was built; otherwise
    // the old one stays. With no tags asked for on a compound table, the structural index is
    // removed.
    if (has_tags && built_tags > 0) {
      if (std::rename(temp.c_str(), structural.c_str()) != 0) all_built = false;
      else temp.clear();
    } else if (!has_tags && Compound(table)) {
      DeleteIndexFiles(table);
    }
  } catch (const std::exception&) {
    all_built = false;
    try {
      if (table.Active()) table.Close();
    } catch (...) {
      // Only closing after the failure `all_built` already reports.
    }
  }
  // A temp file still named here was not renamed, so it is removed on every path, including after
  // an exception.
  if (!temp.empty()) DeleteFileIfExists(temp);
  RestoreAfterIndexChange(table, state);
  return all_built;
}

}  // namespace

bool CreateIndexOf(tableaccess::TZorvanTable& table, const tableaccess::TIndexRec& rec,
                   const std::string& compound_file, std::string* error) {
  bool created = false;
  // The guard sees failures the engine reports without raising, so a positive order alone is not
  // taken as success.
  TQuietEngineErrors quiet;
  std::string raised;
  try {
    int16_t order = rec.IsTag ? table.IndexTag(compound_file, rec.IndexFile, rec.KeyExpr, IndexOptionOf(rec),
                                               rec.Descending != 0, rec.Condition)
                              : table.Index(rec.IndexFile, rec.KeyExpr, IndexOptionOf(rec), rec.Descending != 0,
                                            rec.Condition);
    created = order > 0 && !quiet.Failed();
  } catch (const std::exception& e) {
    raised = e.what();
    created = false;
  }
  if (!created && error != nullptr) {
    *error = quiet.Failed() ? quiet.Text() : raised;
    if (error->empty()) *error = "The engine did not create the index";
  }
  return created;
}

bool IndexKeyFits(tableaccess::TZorvanTable& table, const tableaccess::TIndexRec& rec) {
  TQuietEngineErrors quiet;
  try {
    // EvalTest giving 0, or the engine reporting an error while evaluating, rejects the key; the
    // condition is tested only when present.
    if (table.EvalTest(rec.KeyExpr) == 0 || quiet.Failed()) return false;
    if (!rec.Condition.empty() && (table.EvalTest(rec.Condition) == 0 || quiet.Failed())) return false;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::vector<std::string> StaleIndexFiles(tableaccess::TZorvanTable& table) {
  std::vector<std::string> stale;
  if (!table.Active()) return stale;
  // The order and record are saved because the probe switches through every index and moves to its
  // top.
  const int32_t order = table.IndexOrd();
  const int32_t recno = table.RecNo();
  const int count = table.IndexDefs().Count();
  db::TControlsDisabled still(table);
  for (int n = 1; n <= count; ++n) {
    // A new guard per index makes Failed reflect only this index's probe.
    TQuietEngineErrors quiet;
    try {
      table.SetOrder(n);
      table.GoTop();
    } catch (const std::exception&) {
      // The failure is read from `quiet` just below.
    }
    // Error 605 is the out-of-date index; its detail holds the file name, which is listed once.
    if (quiet.Failed() && LastEngineError().number == 605) {
      const std::string file = LastEngineError().detail;
      if (std::find(stale.begin(), stale.end(), file) == stale.end()) stale.push_back(file);
    }
  }
  {
    TQuietEngineErrors quiet;
    try {
      table.SetOrder(order);
      if (recno > 0) table.SetRecNo(recno);
    } catch (const std::exception&) {
      // Putting the order and record back after the probe is best effort; the stale files are the answer.
    }
  }
  return stale;
}

bool OfferStaleIndexRebuild(tableaccess::TZorvanTable& table, const std::function<bool()>& reindex,
                            const std::vector<std::string>& also) {
  // Asked at each open that finds them; moving through them afterwards tells nothing more.
  std::vector<std::string> told = StaleIndexFiles(table);
  for (const std::string& file : also) {
    if (std::find(told.begin(), told.end(), file) == told.end()) told.push_back(file);
  }
  // Marking every file as told keeps the engine callback from showing them again after this one
  // question.
  for (const std::string& file : told) MarkStaleIndexReported(file);
  if (told.empty()) return false;
  std::string text;
  for (const std::string& file : told) text += (text.empty() ? "" : "\n\n") + StaleIndexText(file);
  if (MessageDlg(text + "\n\nRebuild it now?", mtWarning, mbYesNo) != mrYes) return false;
  // An empty reindex callable counts as not rebuilt; after a successful rebuild, files found out
  // of date again are told again.
  const bool rebuilt = reindex && reindex();
  if (rebuilt) ForgetStaleIndexReports();
  return rebuilt;
}

tableaccess::TIndexTagList& IndexTagList() {
  // CreateIndexesWithProgress reads this list without refilling it, so the caller must collect or
  // set it first.
  static tableaccess::TIndexTagList list;
  return list;
}

// Unique wins over Option2: both set give 1.
int16_t IndexOptionOf(const tableaccess::TIndexRec& rec) { return rec.Unique != 0 ? 1 : rec.Option2 != 0 ? 2 : 0; }

bool CollectIndexList(tableaccess::TZorvanTable& table, tableaccess::TIndexTagList& list) {
  bool restored = true;
  const bool result = tableaccess::ReadIndexList(table, list, &restored);
  // A failed state restore is told here but does not change the result, which is the list read's
  // own.
  if (!restored) MessageDlg("Error restoring state for table " + tableaccess::TableBaseName(table), mtError, mbOK);
  return result;
}

bool CollectIndexList(tableaccess::TZorvanTable& table) { return CollectIndexList(table, IndexTagList()); }

void DeleteIndexFiles(tableaccess::TZorvanTable& table) {
  std::string path = tableaccess::StructuralIndexPath(table);
  std::error_code ec;
  if (fs::exists(path, ec)) DeleteFileIfExists(path);
}

bool DeleteIndexTag(tableaccess::TZorvanTable& table, int position) {
  if (!CollectIndexList(table)) return false;
  const tableaccess::TIndexTagList list = IndexTagList();
  // `position` is 0-based within the collected list; out of range returns false without touching
  // the table.
  if (position < 0 || position >= static_cast<int>(list.size())) return false;
  const tableaccess::TIndexRec& dropped = list[static_cast<std::size_t>(position)];
  if (dropped.IsTag) {
    tableaccess::TIndexTagList tags;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
      if (i != position && list[static_cast<std::size_t>(i)].IsTag) tags.push_back(list[static_cast<std::size_t>(i)]);
    }
    // Removing a tag rebuilds the remaining tags only; separate index files are left as they are.
    return RebuildIndexes(table, tags, true);
  }
  // A separate index file: out of the extra list, closed, deleted.
  tableaccess::TTableState state;
  if (!tableaccess::SaveTableState(table, state)) return false;
  std::vector<std::string> kept;
  for (const std::string& file : state.ExtraIndexes) {
    if (!rtl::SameText(rtl::ExtractFileName(file), dropped.IndexFile)) kept.push_back(file);
  }
  state.ExtraIndexes = kept;
  bool result = true;
  try {
    if (table.Active()) table.Close();
    table.SetIndexName("");
    table.SetExtraIndexes(kept);
    // The file is deleted from the table's folder while the table is closed and the file is out of
    // the extra list.
    result = DeleteFileIfExists(rtl::ExtractFilePath(tableaccess::TableFullFileName(table)) + dropped.IndexFile);
  } catch (const std::exception&) {
    result = false;
  }
  RestoreAfterIndexChange(table, state);
  return result;
}

bool RebuildIndexesWithChangedTag(tableaccess::TZorvanTable& table, int tag_number,
                                  const tableaccess::TIndexRec& changed, std::string* failures) {
  if (!CollectIndexList(table)) return false;
  tableaccess::TIndexTagList records = IndexTagList();
  for (std::size_t i = 0; i < records.size(); ++i) {
    // tag_number counts from 1; a number outside the list replaces nothing, and every index is
    // rebuilt as it was.
    if (static_cast<int>(i) + 1 == tag_number) records[i] = changed;
  }
  return RebuildIndexes(table, records, true, failures);
}

bool CreateIndexesWithProgress(tableaccess::TZorvanTable& table, bool skip_existing, bool show_progress,
                               bool report_errors) {
  const tableaccess::TIndexTagList& list = IndexTagList();
  TProgressWindow window;
  TNoProgress silent;
  Progress& progress = show_progress ? static_cast<Progress&>(window) : static_cast<Progress&>(silent);
  // Start is skipped for an empty list; existing indexes that are skipped do not step the
  // progress.
  if (!list.empty()) progress.Start(1, static_cast<int64_t>(list.size()), "Creating indexes...");
  bool all_created = true;
  for (const tableaccess::TIndexRec& rec : list) {
    if (skip_existing && HasIndex(table, rec.IndexFile)) continue;
    all_created = CreateIndex(table, rec, std::string(), report_errors) && all_created;
    progress.Step(1);
  }
  progress.Finish();
  return all_created;
}

int FindIndexTagByName(tableaccess::TZorvanTable& table, const std::string& name) {
  db::TIndexDefs& defs = table.IndexDefs();
  for (int n = 0; n < defs.Count(); ++n) {
    const db::TIndexDef& def = defs[n];
    // Positions count from 1. The definition's name or its file-name part is matched first; the
    // source is matched too, except on a compound table whose source is the structural file, which
    // every tag there shares.
    if (rtl::SameText(def.Name(), name) || rtl::SameText(rtl::ExtractFileName(def.Name()), name)) return n + 1;
    if (!Compound(table) ||
        !rtl::SameText(def.Source(), rtl::ExtractFileName(tableaccess::StructuralIndexPath(table)))) {
      if (rtl::SameText(def.Source(), name)) return n + 1;
    }
  }
  return 0;
}

int FindIndexOnField(tableaccess::TZorvanTable& table, const std::string& field_name) {
  db::TIndexDefs& defs = table.IndexDefs();
  for (int n = 0; n < defs.Count(); ++n) {
    std::string key = defs[n].Fields().empty() ? defs[n].Expression() : defs[n].Fields();
    key = rtl::UpperCase(key);
    // Example: "upper( name )" is upper-cased, loses "UPPER", "(" and ")" to give " NAME ", and is
    // trimmed to "NAME", matching field NAME.
    for (const char* noise : {"UPPER", "(", ")"}) key = ReplaceAll(key, noise, "");
    // Keys are often written with blanks inside the parentheses.
    if (rtl::SameText(AllTrimSpaces(key), field_name)) return n + 1;
  }
  return 0;
}

}  // namespace shell
