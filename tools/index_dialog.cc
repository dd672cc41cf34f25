/*
 * Fills and runs the index form for one open table. Setup reads the table's current index state
 * into the public fields, the caller edits them, and then Create or Update hands them to the
 * engine. Create builds either a compound tag or a single-order file, whose path SingleOrderFile
 * puts together from Path, Name and an extension chosen by table type. Update rebuilds the order
 * numbered EditedTag through shell::RebuildIndexesWithChangedTag. Both return one TOutcome that
 * carries the engine's reason and error number instead of showing a separate engine box, and both
 * rely on Setup having filled Path, EditedTag and the tag list first.
 */
#include "tools/index_dialog.h"

#include <exception>

#include "rtl/strings.h"
#include "shell/engine_errors.h"
#include "tableaccess/table_info.h"
#include "tableaccess/zr_common.h"

namespace tools {

namespace {
bool HasExtension(const std::string& name) { return !rtl::ExtractFileExt(name).empty(); }
}  // namespace

// The text is compared in upper case, and any text other than EDIT or NEW, empty included, gives
// Add.
TIndexMode IndexModeOf(const std::string& mode) {
  const std::string m = rtl::UpperCase(mode);
  if (m == "EDIT") return TIndexMode::Edit;
  if (m == "NEW") return TIndexMode::New;
  return TIndexMode::Add;
}

TCreateIndex::TCreateIndex(TZorvanTable& table) : table_(table) {}

std::string TCreateIndex::TableTypeName() const { return tableaccess::TableTypeName(table_); }

std::string TCreateIndex::NameLabel() const { return Compound ? "Index Tag Name:" : "Index File Name:"; }

// A type name other than Clipper or Quenta, compared in upper case, gives ".IDX".
std::string TCreateIndex::SingleOrderExtension() const {
  const std::string type = rtl::UpperCase(TableTypeName());
  if (type == "CLIPPER") return ".NTX";
  if (type == "QUENTA") return ".QTX";
  return ".IDX";
}

// Example: Path "/data" and Name "CUST" on a Clipper table give "/data/CUST.NTX", while a Name
// that already has an extension is kept as typed; an empty Path gives the bare name.
std::string TCreateIndex::SingleOrderFile() const {
  std::string folder = Path;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string file = folder + Name;
  if (!HasExtension(Name)) file += SingleOrderExtension();
  return file;
}

std::string TCreateIndex::CreateCaption() const { return Mode == TIndexMode::Edit ? "&Update" : "Create"; }

// A name or expression made only of blanks counts as empty, and then Create and Update return a
// default failed outcome with no message.
bool TCreateIndex::CanCreate() const { return !rtl::Trim(Name).empty() && !rtl::Trim(Expression).empty(); }

void TCreateIndex::Setup(TIndexMode mode, const std::string& field, const shell::TExtraIndexInfoList& extra) {
  Mode = mode;
  // Path is stored without its trailing slash, because SingleOrderFile adds one back.
  Path = rtl::ExtractFilePath(tableaccess::TableFullFileName(table_));
  if (!Path.empty() && Path.back() == '/') Path.pop_back();
  // This is 0 when the table is closed; in EDIT mode it becomes EditedTag.
  ActiveOrderAtOpen = table_.Active() ? table_.IndexOrd() : 0;
  tags_.clear();
  shell::CollectIndexList(table_, tags_);
  // An active single-order file: only single-order indexes, no Roll-Your-Own.
  const std::string active = table_.IndexName();
  if (!active.empty()) {
    const std::string file = rtl::ExtractFileName(active);
    // The name is looked up both as given and with the table's index extension added, since the
    // extra index list may hold either form.
    const std::string with_ext = HasExtension(file) ? file : file + table_.GetIndexExtension();
    if (shell::ExtraIndexExists(extra, active) || shell::ExtraIndexExists(extra, with_ext)) {
      CompoundAllowed = false;
      Compound = false;
      RollYourOwnOffered = false;
    }
  }
  // The boxes are emptied before the mode fills them, so nothing is kept from an earlier Setup.
  Name.clear();
  Expression.clear();
  Condition.clear();
  Option = 0;
  Descending = false;
  switch (mode) {
    case TIndexMode::Edit: {
      Name = rtl::ExtractFileName(active);
      EditedTag = ActiveOrderAtOpen;
      // EditedTag is a 1-based position in tags_; outside that range (0 when no order is active)
      // the expression and condition come only from the table's active key below.
      if (EditedTag >= 1 && EditedTag <= static_cast<int>(tags_.size())) {
        const tableaccess::TIndexRec& rec = tags_[EditedTag - 1];
        Expression = rec.KeyExpr;
        Condition = rec.Condition;
        Option = rec.Unique ? 1 : 0;
        Descending = rec.Descending != 0;
        Compound = rec.IsTag != 0;
        if (!Compound && Name.empty()) Name = rtl::ExtractFileName(rec.IndexFile);
        // For a single-order file, the file name and folder are taken from the order's own file
        // path rather than from the table's folder.
        if (!Compound) {
          const std::string folder = rtl::ExtractFilePath(rec.IndexFile);
          if (!folder.empty()) Path = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
        }
      }
      if (Expression.empty() && table_.Active()) Expression = table_.IndexKey();
      if (Condition.empty() && table_.Active()) Condition = table_.IndexCondition();
      break;
    }
    case TIndexMode::New:
      Name = field;
      // On a Clipper table the extension is written into the name box, so SingleOrderFile adds
      // nothing more.
      if (!Compound && rtl::UpperCase(TableTypeName()) == "CLIPPER" && !field.empty()) Name += ".NTX";
      Expression = field;
      break;
    case TIndexMode::Add:
      break;
  }
}

TCreateIndex::TOutcome TCreateIndex::Create() {
  TOutcome out;
  if (!CanCreate()) return out;
  // Roll-Your-Own (2) becomes None (0) when it is not offered; Unique and None pass through
  // unchanged.
  const int16_t option = static_cast<int16_t>(!RollYourOwnOffered && Option == 2 ? 0 : Option);
  // The engine's reason goes into the dialog's one message, not a box of its own.
  shell::TQuietEngineErrors watch;
  try {
    int16_t result = 0;
    if (Compound) {
      result = table_.IndexTag("", rtl::Trim(Name), rtl::Trim(Expression), option, Descending, rtl::Trim(Condition));
      // An order the engine built descending without being asked is turned
      // round (the flip command of the main window).
      if (result > 0 && !Descending && table_.SysProp(tableaccess::kSysPropOrderDescending, 0) > 0) table_.IndexFlip();
    } else {
      const std::string file = SingleOrderFile();
      result = table_.Index(file, rtl::Trim(Expression), option, Descending, rtl::Trim(Condition));
      // Only a single-order file is reported, so that the caller can add it to the table's extra
      // indexes.
      if (result > 0) out.CreatedFile = file;
    }
    // A positive result still fails when the engine reported an error without raising one;
    // CreatedFile is cleared so the caller never registers a failed file.
    if (result < 1 || watch.Failed()) {
      out.Message = "Error in creating new index";
      out.Reason = watch.Text();
      if (watch.Failed()) out.ErrorNumber = shell::LastEngineError().number;
      out.CreatedFile.clear();
      return out;
    }
  } catch (const std::exception& e) {
    out.Message = "Error in creating new index";
    // The engine's own text is preferred over the exception's text when the engine reported.
    out.Reason = watch.Failed() ? watch.Text() : e.what();
    if (watch.Failed()) out.ErrorNumber = shell::LastEngineError().number;
    return out;
  }
  out.Ok = true;
  out.Message = "Index was created successfully!";
  return out;
}

TCreateIndex::TOutcome TCreateIndex::Update() {
  TOutcome out;
  if (!CanCreate()) return out;
  tableaccess::TIndexRec rec;
  // The record carries the whole new definition: Option 1 sets Unique and Option 2 sets Option2.
  rec.TagNo = static_cast<int16_t>(EditedTag);
  rec.IsTag = Compound ? 1 : 0;
  rec.IndexFile = Compound ? rtl::Trim(Name) : SingleOrderFile();
  rec.KeyExpr = rtl::Trim(Expression);
  rec.Condition = rtl::Trim(Condition);
  rec.Unique = Option == 1 ? 1 : 0;
  rec.Option2 = Option == 2 ? 1 : 0;
  rec.Descending = Descending ? 1 : 0;
  // EditedTag below 1 means Setup found no active order to edit.
  if (EditedTag < 1) {
    out.Message = "There is no active index to update";
    return out;
  }
  // Each index that fails is told in the dialog's one message, with the
  // engine's reason, not in a box of its own.
  bool ok = false;
  std::string failures;
  // The count taken before the rebuild lets ErrorNumber be filled only for an error reported
  // during it, never for an older one.
  const uint64_t reported = shell::EngineErrorCount();
  try {
    ok = shell::RebuildIndexesWithChangedTag(table_, EditedTag, rec, &failures);
  } catch (const std::exception& e) {
    out.Message = "Error rebuilding index tag " + rec.IndexFile;
    out.Reason = e.what();
    if (shell::EngineErrorCount() != reported) out.ErrorNumber = shell::LastEngineError().number;
    return out;
  }
  out.Ok = ok;
  out.Message = ok ? "Index has been updated..." : "Error rebuilding index tag " + rec.IndexFile;
  if (!ok) out.Reason = failures;
  if (!ok && shell::EngineErrorCount() != reported) out.ErrorNumber = shell::LastEngineError().number;
  return out;
}

}  // namespace tools
