// The index files of a work area: opening, creating, closing and rebuilding
// them, the active order, and the keys kept in step with the table.
#include "index/index_file_set.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <initializer_list>
#include <iterator>
#include <thread>

#include "common/error.h"
#include "common/settings.h"
#include "index/cdx_file.h"
#include "index/change_count.h"
#include "index/file_lock.h"
#include "index/key_codec.h"
#include "index/key_collect.h"
#include "index/ntx_file.h"

namespace trv::index {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool FormatFromExtension(const std::filesystem::path& path, Format* out) {
  std::string ext = Upper(path.extension().string());
  if (ext == ".NTX") *out = Format::kNtx;
  else if (ext == ".IDX") *out = Format::kIdx;
  else if (ext == ".CDX") *out = Format::kCdx;
  else if (ext == ".QTX") *out = Format::kQtx;
  else return false;
  return true;
}

const char* ExtensionOf(Format f) {
  switch (f) {
    case Format::kNtx: return ".ntx";
    case Format::kIdx: return ".idx";
    case Format::kCdx: return ".cdx";
    case Format::kQtx: return ".qtx";
  }
  return ".ntx";
}

// An existing file named like `path` whatever the letter case of its
// extension; `path` itself when none exists (`*found` says which).
std::filesystem::path ExistingVariant(const std::filesystem::path& path, bool* found = nullptr) {
  if (found != nullptr) *found = true;
  if (std::filesystem::exists(path)) return path;
  std::filesystem::path p = path;
  std::string ext = path.extension().string();
  for (const std::string& e : {Upper(ext), [&] {
         std::string l = ext;
         for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
         return l;
       }()}) {
    p.replace_extension(e);
    if (std::filesystem::exists(p)) return p;
  }
  if (found != nullptr) *found = false;
  return path;
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::absolute(a).lexically_normal() == std::filesystem::absolute(b).lexically_normal();
}

}  // namespace

std::string SeekKey(const Order& o, const std::string& text) {
  bool complete;
  std::string key = SeekKeyFromText(o.family, o.info.key_type, text, o.info.key_length, o.decimals, &complete);
  const Settings& s = CurrentSettings();
  if (!complete && o.info.key_type == 'C' && (s.exact || s.partial_seek_exact))
    key.resize(size_t(o.info.key_length), ' ');
  return key;
}

IndexFileSet::~IndexFileSet() {
  for (auto& f : files_) {
    try {
      ReleaseMarks(*f);
    } catch (const EngineError&) {
      // A destructor cannot throw; a mark left behind reads as a stopped writer, whose orders the next open checks.
    }
  }
}

// --------------------------------------------------------------- opening
int IndexFileSet::Create(const std::filesystem::path& file_in, const std::string& tag_in, const std::string& key,
                         IndexOption option, bool descending, const std::string& condition) {
  if (table_.ReadOnly()) throw EngineError(kErrReadOnly, "Cannot create an index on a read-only table");
  if (Trim(key).empty()) throw EngineError(kErrBadArgument, "Index key expression is empty");
  CheckNewKey(key);
  std::filesystem::path file = file_in;
  std::string tag = Upper(Trim(tag_in));
  Format format;
  bool production = false;
  if (file.empty()) {
    if (table_.Driver() == 1) {
      if (tag.empty()) throw EngineError(kErrBadArgument, "Index tag name is empty");
      file = table_.TablePath().parent_path() / (tag + ".ntx");
      format = Format::kNtx;
    } else {
      format = table_.Driver() == 2 ? Format::kCdx : Format::kQtx;
      file = ExistingVariant(std::filesystem::path(table_.TablePath()).replace_extension(ExtensionOf(format)));
      production = true;
    }
  } else {
    if (!FormatFromExtension(file, &format)) {
      // A named tag without an extension goes into the compound file of that
      // name under the FoxPro driver, as FoxPro programs put it; a single-order
      // file only when its extension asks for one.
      format = table_.Driver() == 2 && !tag.empty() ? Format::kCdx : DefaultSingleFormat();
      file += ExtensionOf(format);
      if (format == Format::kCdx) file = ExistingVariant(file);
    }
    production = IsProductionPath(file);
  }
  if (tag.empty()) tag = Upper(file.stem().string());
  if (tag.size() > 10) tag.resize(10);
  TagPlan plan{tag, Trim(key), Trim(condition), option == IndexOption::kUnique, descending,
               option == IndexOption::kRollYourOwn};
  if (format == Format::kNtx || format == Format::kIdx) {
    auto hold = HoldAlone(file);
    CloseFile(file);
    BuildSingle(file, format, plan);
    return OpenFile(file, format, production, -1);
  }
  return BuildCompoundTag(file, format, production, plan);
}

int IndexFileSet::Open(const std::filesystem::path& file_in) {
  std::filesystem::path file = file_in;
  Format format;
  if (!FormatFromExtension(file, &format)) {
    format = DefaultSingleFormat();
    file += ExtensionOf(format);
  }
  file = ExistingVariant(file);
  for (size_t i = 0; i < orders_.size(); ++i)
    if (SamePath(orders_[i]->file->path, file)) {
      active_ = int(i) + 1;
      return active_;
    }
  return OpenFile(file, format, IsProductionPath(file), -1);
}

void IndexFileSet::OpenProduction() {
  if (table_.Driver() == 1) return;
  Format format = table_.Driver() == 2 ? Format::kCdx : Format::kQtx;
  bool found = false;
  auto path = ExistingVariant(std::filesystem::path(table_.TablePath()).replace_extension(ExtensionOf(format)), &found);
  if (!found) return;
  for (auto& f : files_)
    if (SamePath(f->path, path)) return;
  int keep = active_;
  OpenFile(path, format, true, -1);
  active_ = keep;
}

void IndexFileSet::CloseAll() {
  std::vector<std::filesystem::path> paths;
  for (auto& f : files_)
    if (!f->production) paths.push_back(f->path);
  for (auto& p : paths) CloseFile(p);
  if (active_ > count()) active_ = 0;
  if (active_ > 0 && !orders_[size_t(active_ - 1)]->file->production) active_ = 0;
  active_ = 0;
}

void IndexFileSet::CloseActive() {
  if (active_ == 0) return;
  IndexFile* f = orders_[size_t(active_ - 1)]->file;
  if (!f->production) CloseFile(f->path);
  active_ = 0;
}

void IndexFileSet::Rebuild(bool keep_custom) {
  if (table_.ReadOnly()) throw EngineError(kErrReadOnly, "Cannot reindex a read-only table");
  struct Plan {
    std::filesystem::path path;
    Format format;
    bool production;
    std::vector<TagPlan> tags;
    std::map<std::string, std::vector<KeyEntry>> custom;
  };
  std::vector<Plan> plans;
  std::vector<std::unique_ptr<SoleHold>> holds;
  for (auto& f : files_) holds.push_back(f->file().HoldAlone());
  for (auto& f : files_) {
    // The files are replaced: the marks of this open's changes go with them.
    if (f->own_marks > 0) f->file().UnlockWriters();
    f->own_marks = 0;
    Plan p{f->path, f->format, f->production, {}, {}};
    for (auto& o : orders_) {
      if (o->file != f.get()) continue;
      p.tags.push_back({o->info.tag, o->info.key, o->info.condition, o->info.unique, o->info.descending,
                        o->info.roll_your_own});
      if (o->info.roll_your_own && keep_custom) p.custom[o->info.tag] = ReadEntries(*o);
    }
    plans.push_back(std::move(p));
  }
  int keep = active_;
  orders_.clear();
  files_.clear();
  ++layout_;
  progress_base_ = 0;
  progress_span_ = plans.empty() ? 100 : 100 / int(std::max<size_t>(1, plans.size()));
  for (auto& p : plans) {
    if (p.format == Format::kNtx || p.format == Format::kIdx) {
      auto it = p.custom.find(p.tags.at(0).name);
      BuildSingle(p.path, p.format, p.tags.at(0), it == p.custom.end() ? nullptr : &it->second);
    } else {
      WriteCompound(p.path, p.format, p.tags, p.custom);
    }
    OpenFile(p.path, p.format, p.production, -1);
    MarkProduction(p.production, p.format, true);
    progress_base_ += progress_span_;
  }
  progress_base_ = 0;
  progress_span_ = 100;
  active_ = keep <= count() ? keep : 0;
  ++layout_;
  in_change_ = false;  // every file was written anew
}

void IndexFileSet::SetActive(int order) {
  if (order < 0 || order > count()) throw EngineError(kErrOrderNotFound, "No such order", std::to_string(order));
  active_ = order;
  ++layout_;
}

int IndexFileSet::FindTag(const std::string& tag) const {
  std::string t = Upper(Trim(tag));
  for (size_t i = 0; i < orders_.size(); ++i)
    if (orders_[i]->info.tag == t) return int(i) + 1;
  // A single-order file may be named by its file name.
  for (size_t i = 0; i < orders_.size(); ++i)
    if (Upper(orders_[i]->info.file.filename().string()) == t) return int(i) + 1;
  return 0;
}

void IndexFileSet::ThrowStale(const Order& o) {
  throw EngineError(kErrIndexStale,
                    "Index is out of date: a program stopped in the middle of a change; rebuild it (reindex)",
                    OrderName(o));
}

std::string IndexFileSet::OrderName(const Order& o) {
  std::string name = o.file->path.string();
  if (o.file->cdx && o.file->cdx->kind() == CdxFile::Kind::kCompound) name += " (tag " + o.info.tag + ")";
  return name;
}

bool IndexFileSet::ActiveDescending() const {
  return active_ > 0 && orders_[size_t(active_ - 1)]->descending();
}

// ----------------------------------------------------------- maintenance
//
// A change reaches the files in this order: the marks of the orders whose
// keys it changes, the record, the keys, and (a shared open at once, an
// exclusive one once the table has written its waiting records) the marks
// taken away again.  A writer killed on the way leaves each order it did not
// mark as it was, and each order it marked marked: the next open checks
// those against the table (ResolveMarks).
void IndexFileSet::BeforeWrite(uint32_t) {
  for (auto& o : orders_) {
    if (o->info.roll_your_own) continue;
    o->old_in = Included(*o);
    if (o->old_in) EvalKey(*o, &o->old_key);
    o->have_old = true;
    o->have_new = false;
  }
}

void IndexFileSet::BeforeRecordWrite(bool appended, bool continued) {
  if (in_change_ && !continued) FailChange();
  in_change_ = true;
  try {
    std::vector<Order*> changing;
    for (auto& o : orders_) {
      if (o->info.roll_your_own) continue;
      o->new_in = Included(*o);
      if (o->new_in) EvalKey(*o, &o->new_key);
      o->have_new = true;
      bool changes = appended ? o->new_in
                              : o->have_old && (o->new_in != o->old_in || (o->new_in && o->new_key != o->old_key));
      if (changes) changing.push_back(o.get());
    }
    HoldChangeLocks(changing);
    for (Order* o : changing) MarkOrder(*o);
  } catch (...) {
    DropChangeLocks();
    // Nothing of the record was written: a shared open's marks go again (an
    // exclusive open's stay for the records that wait to be written).
    if (!continued) {
      in_change_ = false;
      if (!table_.Exclusive())
        for (auto& f : files_) ReleaseMarks(*f);
    }
    throw;
  }
}

// A shared open locks the files of the orders a change writes before the
// record is written, and holds them until the keys are in: the record and its
// keys then follow each other without a lock, a check of the file or a read
// of a header between them, so that a writer killed on the way seldom stops
// between the two.  The files are locked in the order of their paths, as
// every open of the engine locks them.
void IndexFileSet::HoldChangeLocks(const std::vector<Order*>& changing) {
  if (table_.Exclusive()) return;
  std::vector<IndexFile*> files;
  for (Order* o : changing)
    if (!o->file->file().read_only() && std::find(files.begin(), files.end(), o->file) == files.end())
      files.push_back(o->file);
  std::sort(files.begin(), files.end(), [](const IndexFile* a, const IndexFile* b) { return a->path < b->path; });
  for (IndexFile* f : files) {
    bool held = false;
    for (auto& l : change_locks_) held = held || l->file() == f;
    if (!held) change_locks_.push_back(std::make_unique<FileLock>(table_, *f, true));
  }
}

void IndexFileSet::AfterWrite(uint32_t recno) {
  std::string key;
  for (auto& o : orders_) {
    if (o->info.roll_your_own || !o->have_old) continue;
    o->have_old = false;
    bool in;
    if (o->have_new) {
      in = o->new_in;
      key = o->new_key;
      o->have_new = false;
    } else {
      in = Included(*o);
      if (in) EvalKey(*o, &key);
    }
    if (in == o->old_in && (!in || key == o->old_key)) continue;
    try {
      if (!o->marked) MarkOrder(*o);
      FileLock lock(table_, *o->file, true);
      if (o->old_in) o->tree->Remove(o->old_key, recno);
      if (in) AddEntry(*o, key, recno);
    } catch (...) {
      DropChangeLocks();
      throw;
    }
  }
}

void IndexFileSet::AfterAppend(uint32_t recno) {
  std::string key;
  for (auto& o : orders_) {
    if (o->info.roll_your_own) continue;
    // The keys were worked out before the record was written, with the record
    // number it has now unless the key asks for it.
    bool in = Included(*o);
    if (in) EvalKey(*o, &key);
    o->have_new = false;
    if (!in) continue;
    try {
      if (!o->marked) MarkOrder(*o);
      FileLock lock(table_, *o->file, true);
      AddEntry(*o, key, recno);
    } catch (...) {
      DropChangeLocks();
      throw;
    }
  }
}

void IndexFileSet::BeginChange() {
  if (in_change_) FailChange();
  in_change_ = true;
  for (auto& o : orders_)
    if (!o->info.roll_your_own) MarkOrder(*o);
}

void IndexFileSet::EndChange() {
  in_change_ = false;
  // An exclusive open keeps its marks until the next commit or close: its
  // records wait in memory until then, while index pages are written at once.
  if (table_.Exclusive()) return;
  try {
    for (auto& f : files_) ReleaseMarks(*f);
  } catch (...) {
    DropChangeLocks();
    throw;
  }
  DropChangeLocks();
}

// The record of a change was not written (an error): its marks stay for the
// next change or open to judge, the files' locks go.
void IndexFileSet::StopChange() { DropChangeLocks(); }

// The change before this one never finished (an error half-way): the orders it
// marked may lack its keys.  Their marks stay for the next open to check.
void IndexFileSet::FailChange() {
  for (auto& o : orders_)
    if (o->marked) o->failed = true;
}

void IndexFileSet::MarkOrder(Order& o) {
  if (o.marked || o.failed) return;
  IndexFile& f = *o.file;
  if (f.file().read_only()) return;
  if (f.own_marks == 0 && !f.file().LockWriters())
    throw EngineError(kErrLockFailed, "Cannot lock the index file", f.path.string());
  try {
    FileLock lock(table_, f, true);
    OrderMarks m = f.ReadMarks();
    m.Add(o.mark_id);
    f.WriteMarks(m);
  } catch (...) {
    if (f.own_marks == 0) f.file().UnlockWriters();
    throw;
  }
  o.marked = true;
  ++f.own_marks;
}

// Takes this open's finished marks out of the file (not those of a change that
// failed half-way).
void IndexFileSet::ReleaseMarks(IndexFile& f) {
  if (f.own_marks == 0 || in_change_) return;
  std::vector<Order*> done;
  for (auto& o : orders_)
    if (o->file == &f && o->marked && !o->failed) done.push_back(o.get());
  if (done.empty()) return;
  {
    FileLock lock(table_, f, true);
    OrderMarks m = f.ReadMarks();
    for (Order* o : done) m.Remove(o->mark_id);
    f.WriteMarks(m);
  }
  for (Order* o : done) o->marked = false;
  f.own_marks -= int(done.size());
  if (f.own_marks == 0) f.file().UnlockWriters();
}

std::vector<std::string> IndexFileSet::StaleOrders() const {
  std::vector<std::string> out;
  for (auto& o : orders_)
    if (o->Stale()) out.push_back(OrderName(*o));
  return out;
}

// Index pages are written as they change; a commit under the full level
// makes them reach the disk together with the table.
void IndexFileSet::Flush(bool sync) {
  if (sync)
    for (auto& f : files_)
      if (!f->file().read_only()) f->file().Sync();
  if (!in_change_)
    for (auto& f : files_) ReleaseMarks(*f);
}

void IndexFileSet::DeleteTag(const std::string& tag) {
  int n = FindTag(tag);
  if (n == 0) throw EngineError(kErrOrderNotFound, "No such index tag", tag);
  Order& o = *orders_[size_t(n - 1)];
  IndexFile* f = o.file;
  std::filesystem::path path = f->path;
  auto hold = f->file().HoldAlone();
  if (f->format == Format::kNtx || f->format == Format::kIdx) {
    CloseFile(path);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    active_ = 0;
    return;
  }
  std::vector<TagPlan> keep;
  std::string name = o.info.tag;
  for (auto& x : orders_)
    if (x->file == f && x->info.tag != name) {
      keep.push_back({x->info.tag, x->info.key, x->info.condition, x->info.unique, x->info.descending,
                      x->info.roll_your_own});
    }
  bool production = f->production;
  Format format = f->format;
  std::map<std::string, std::vector<KeyEntry>> existing = ReadTags(*f);
  int at = CloseFile(path);
  if (keep.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    MarkProduction(production, format, false);
  } else {
    WriteCompound(path, format, keep, existing);
    OpenFile(path, format, production, at);
  }
  active_ = 0;
}

std::string IndexFileSet::KeyText(int order) {
  if (order < 1 || order > count()) return {};
  Order& o = *orders_[size_t(order - 1)];
  Value value;  // not scratch_: a key may ask for another tag's key (QKEYVAL)
  o.key->Evaluate(&value);
  if (o.family == KeyFamily::kBinary && o.info.key_type == 'N') {
    // The file holds a double: the text is STR() of the key expression.
    return StrText(value.number, value.width, value.decimals);
  }
  std::string key;
  EncodeKey(o.family, o.info.key_type, value, o.info.key_length, o.decimals, &key);
  return KeyToText(o.family, o.info.key_type, key, o.info.key_length, o.decimals);
}

bool IndexFileSet::KeyAdd(const std::string* text) {
  Order* o = ActiveOrder();
  if (!o) return false;
  const uint32_t recno = table_.source().RecNo();
  // An entry of no record (at the end of the table) would read as damage.
  if (recno == 0 || recno > table_.RecCount())
    throw EngineError(kErrRecordOutOfRange, "No current record to add a key for");
  std::string key = EntryKey(*o, text);
  FileLock lock(table_, *o->file, true);
  o->tree->Insert(key, recno);
  return true;
}

bool IndexFileSet::KeyDrop(const std::string* text) {
  Order* o = ActiveOrder();
  if (!o) return false;
  std::string key = EntryKey(*o, text);
  FileLock lock(table_, *o->file, true);
  return o->tree->Remove(key, table_.source().RecNo());
}

// Whether record changes update the file (roll-your-own orders are left alone).
bool IndexFileSet::Maintained(const IndexFile& f) const {
  for (auto& o : orders_)
    if (o->file == &f && !o->info.roll_your_own) return true;
  return false;
}

Format IndexFileSet::DefaultSingleFormat() const {
  switch (table_.Driver()) {
    case 1: return Format::kNtx;
    case 2: return Format::kIdx;
    default: return Format::kQtx;
  }
}

// A production CDX that gained its first tag or lost its last one: byte 28 of
// the table says so to other programs.  (Rewrites of the table, pack and zap,
// go through Rebuild, which marks it again.)  QTX files have no such mark.
void IndexFileSet::MarkProduction(bool production, Format format, bool has_tags) {
  if (production && format == Format::kCdx) table_.SetProductionIndexFlag(has_tags);
}

bool IndexFileSet::IsProductionPath(const std::filesystem::path& file) const {
  if (table_.Driver() == 1) return false;
  Format f;
  if (!FormatFromExtension(file, &f) || (f != Format::kCdx && f != Format::kQtx)) return false;
  return Upper(file.stem().string()) == Upper(table_.TablePath().stem().string()) &&
         SamePath(file.parent_path().empty() ? "." : file.parent_path(),
                  table_.TablePath().parent_path().empty() ? "." : table_.TablePath().parent_path());
}

std::unique_ptr<expr::Expression> IndexFileSet::Compile(const std::string& text) {
  return expr::Expression::Compile(text, table_);
}

// A new order needs a key of fixed type and length: not a logical value and
// not a memo field (files other programs wrote still open whatever they hold).
void IndexFileSet::CheckNewKey(const std::string& text) {
  auto key = Compile(text);
  if (key->type() == ValueType::kLogical)
    throw EngineError(kErrBadArgument, "Index key cannot be a logical value", text);
  if (key->type() == ValueType::kCharacter && key->root().kind == expr::NodeKind::kField && key->result_width() == 0)
    throw EngineError(kErrBadArgument, "Index key cannot be a memo field", text);
}

// Compiles an order's expressions and works out its key type and length.
void IndexFileSet::Prepare(Order& o, int stored_length) {
  o.key = Compile(o.info.key);
  if (!o.info.condition.empty()) {
    o.condition = Compile(o.info.condition);
    if (o.condition->type() != ValueType::kLogical)
      throw EngineError(kErrExprType, "Index FOR condition is not logical", o.info.condition);
  }
  o.canonical = o.key->root().canonical;
  o.decimals = o.key->result_decimals();
  int width = o.key->result_width();
  switch (o.key->type()) {
    case ValueType::kCharacter: o.info.key_type = 'C'; break;
    case ValueType::kNumeric: o.info.key_type = 'N'; break;
    case ValueType::kDate: o.info.key_type = 'D'; break;
    case ValueType::kLogical: o.info.key_type = 'L'; break;
    default: throw EngineError(kErrExprType, "Index key has no usable type", o.info.key);
  }
  if (o.info.key_type == 'N' && width <= 0) width = 10;
  if (o.info.key_type == 'C' && width <= 0) {
    if (stored_length > 0) {
      width = stored_length;
    } else if (table_.RecCount() > 0) {
      table_.LoadRecord(1);
      Value v;
      o.key->Evaluate(&v);
      width = int(v.text.size());
    }
    if (width <= 0) throw EngineError(kErrKeyTooLong, "Index key has no fixed length", o.info.key);
  }
  int length = stored_length > 0 ? stored_length : StoredKeyLength(o.family, o.info.key_type, width);
  int limit = o.family == KeyFamily::kText ? NtxFile::kMaxKeyLength : CdxFile::kMaxKeyLength;
  if (length > limit) throw EngineError(kErrKeyTooLong, "Index key is too long", o.info.key);
  o.info.key_length = length;
  if (o.info.key_type == 'N' && o.family == KeyFamily::kText && o.decimals >= length) o.decimals = 0;
}

void IndexFileSet::AddEntry(Order& o, const std::string& key, uint32_t recno) {
  if (o.info.unique) {
    Cursor c;
    if (o.tree->SeekPrefix(&c, key, false) && c.key == key) return;  // the first record keeps the key
  }
  o.tree->Insert(key, recno);
}

std::string IndexFileSet::EntryKey(Order& o, const std::string* text) {
  std::string key;
  if (text) {
    key = SeekKey(o, *text);
    key.resize(size_t(o.info.key_length), o.family == KeyFamily::kBinary && o.info.key_type != 'C' ? '\0' : ' ');
  } else {
    EvalKey(o, &key);
  }
  return key;
}

// The sorted entries of one order, built from the table (index/key_collect.h)
// within its share of the session's build memory: the orders of a compound
// file are collected before any is written, and share it.
KeyBatch IndexFileSet::Collect(Order& o, bool stored_descending, size_t sharing) {
  const size_t memory = size_t(std::max<int64_t>(CurrentSettings().index_build_memory, 1));
  return KeyCollector(table_, progress_base_, progress_span_)
      .Collect(o, stored_descending, memory / std::max<size_t>(sharing, 1));
}

std::unique_ptr<Order> IndexFileSet::PlanOrder(const TagPlan& plan, KeyFamily family,
                                               const std::filesystem::path& path) {
  auto o = std::make_unique<Order>();
  o->family = family;
  o->info.file = path;
  o->info.tag = plan.name;
  o->info.key = plan.key;
  o->info.condition = plan.condition;
  o->info.unique = plan.unique;
  o->info.descending = plan.descending;
  o->info.roll_your_own = plan.roll_your_own;
  o->info.type = TypeCode(o->info);
  Prepare(*o, 0);
  return o;
}

int IndexFileSet::TypeCode(const OrderInfo& info) {
  // 1 plain, 2 unique, 3 roll-your-own; 4 unique with a FOR condition, 5 with a FOR condition.
  if (info.unique) return info.condition.empty() ? 2 : 4;
  if (info.roll_your_own) return 3;
  return info.condition.empty() ? 1 : 5;
}

// The entries of an order as stored; a damaged order gives what could be read.
std::vector<KeyEntry> IndexFileSet::ReadEntries(Order& o) {
  std::vector<KeyEntry> out;
  try {
    FileLock lock(table_, *o.file, false);
    Cursor c;
    for (bool ok = o.tree->First(&c); ok; ok = o.tree->Next(&c)) out.push_back({c.key, c.recno});
  } catch (const EngineError&) {
    // A damaged order yields the entries read before the damage (the contract above).
  }
  return out;
}

void IndexFileSet::BuildSingle(const std::filesystem::path& path, Format format, const TagPlan& plan,
                               const std::vector<KeyEntry>* custom) {
  KeyFamily family = format == Format::kNtx ? KeyFamily::kText : KeyFamily::kBinary;
  auto o = PlanOrder(plan, family, path);
  auto collect = [&](bool descending) {
    return custom ? KeyBatch::FromSorted(*custom, o->info.key_length) : Collect(*o, descending);
  };
  if (format == Format::kNtx) {
    auto entries = collect(plan.descending);
    NtxHeader h;
    h.key_expr = plan.key;
    h.for_expr = plan.condition;
    h.tag_name = plan.name;
    h.key_size = uint16_t(o->info.key_length);
    h.decimals = uint16_t(o->info.key_type == 'N' ? o->decimals : 0);
    h.unique = plan.unique;
    h.descending = plan.descending;
    h.custom = plan.roll_your_own;
    NtxFile::Build(path, h, entries);
  } else {
    auto entries = collect(false);
    CdxFile::TagSource t = TagSourceOf(*o, &entries);
    CdxFile::Build(path, CdxFile::Kind::kSingle, {t});
  }
}

CdxFile::TagSource IndexFileSet::TagSourceOf(const Order& o, const KeyBatch* entries) {
  CdxFile::TagSource t;
  t.name = o.info.tag;
  t.header.key_length = uint16_t(o.info.key_length);
  t.header.key_expr = o.info.key;
  t.header.for_expr = o.info.condition;
  t.header.descending = o.info.descending;
  t.header.options = uint8_t(kCdxCompact | (o.info.unique ? kCdxUnique : 0));
  // Roll-your-own tags carry signature 2 (a plain tag has 1).
  t.header.signature = o.info.roll_your_own ? 2 : 1;
  t.filler = o.info.key_type == 'C' ? ' ' : '\0';
  t.entries = entries;
  return t;
}

std::map<std::string, std::vector<KeyEntry>> IndexFileSet::ReadTags(IndexFile& f) {
  std::map<std::string, std::vector<KeyEntry>> out;
  if (!f.cdx) return out;
  FileLock lock(table_, f, false);
  // Only roll-your-own tags keep their entries through a rewrite; the others are rebuilt from the table.
  for (int i = 0; i < f.cdx->tag_count(); ++i)
    if (f.cdx->tag(i).header().signature == 2) out[f.cdx->tag_name(i)] = f.cdx->tag(i).ReadAll();
  return out;
}

// Writes a compound file with `tags`; tags found in `existing` keep their
// entries (roll-your-own tags), the others are built from the table.
void IndexFileSet::WriteCompound(const std::filesystem::path& path, Format format, const std::vector<TagPlan>& tags,
                                 const std::map<std::string, std::vector<KeyEntry>>& existing) {
  std::vector<std::unique_ptr<Order>> plans;
  std::vector<KeyBatch> data;
  std::vector<CdxFile::TagSource> sources;
  data.reserve(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    plans.push_back(PlanOrder(tags[i], KeyFamily::kBinary, path));
    auto it = existing.find(tags[i].name);
    if (tags[i].roll_your_own && it != existing.end())
      data.push_back(KeyBatch::FromSorted(it->second, plans.back()->info.key_length));
    else
      data.push_back(Collect(*plans.back(), false, tags.size()));
  }
  for (size_t i = 0; i < tags.size(); ++i) sources.push_back(TagSourceOf(*plans[i], &data[i]));
  CdxFile::Build(path, CdxFile::Kind::kCompound, sources);
}

bool IndexFileSet::AddToCompound(const std::filesystem::path& path, const TagPlan& plan) {
  if (!std::filesystem::exists(path)) return false;
  auto order = PlanOrder(plan, KeyFamily::kBinary, path);
  KeyBatch entries = Collect(*order, false);
  return CdxFile::AddTag(path, TagSourceOf(*order, &entries));
}

int IndexFileSet::BuildCompoundTag(const std::filesystem::path& file_in, Format format, bool production,
                                   const TagPlan& plan) {
  std::filesystem::path file = ExistingVariant(file_in);
  std::vector<TagPlan> tags;
  std::map<std::string, std::vector<KeyEntry>> existing;
  IndexFile* open = nullptr;
  bool replaces = false;  // the file holds a tag of that name
  for (auto& f : files_)
    if (SamePath(f->path, file)) open = f.get();
  if (open) {
    for (auto& o : orders_) {
      if (o->file != open) continue;
      if (o->info.tag == plan.name) {
        replaces = true;
        continue;
      }
      tags.push_back({o->info.tag, o->info.key, o->info.condition, o->info.unique, o->info.descending,
                      o->info.roll_your_own});
    }
    existing = ReadTags(*open);
  } else if (std::filesystem::exists(file)) {
    // A compound file that is not open: keep its tags.
    auto cdx = CdxFile::Open(file, true, CdxFile::Kind::kCompound);
    for (int i = 0; i < cdx->tag_count(); ++i) {
      const auto& h = cdx->tag(i).header();
      if (cdx->tag_name(i) == plan.name) {
        replaces = true;
        continue;
      }
      tags.push_back({cdx->tag_name(i), h.key_expr, h.for_expr, (h.options & kCdxUnique) != 0, h.descending,
                      h.signature == 2});
      if (h.signature == 2) existing[cdx->tag_name(i)] = cdx->tag(i).ReadAll();
    }
  }
  tags.push_back(plan);
  // (After the tags of a file this open has not opened were read: reading
  // them opens the file.)
  auto hold = HoldAlone(file);
  int at = open ? CloseFile(file) : -1;
  // While the file is held alone, the new tag is added behind the tags the
  // file holds, which keep their pages; where they cannot (see
  // CdxFile::AddTag), the file is written whole.  A tag added in place
  // changed the file the hold is on, which would keep the open below out
  // too: the file is whole again, and the hold ends here.
  if (replaces || !AddToCompound(file, plan)) WriteCompound(file, format, tags, existing);
  else hold.reset();
  OpenFile(file, format, production, at);
  MarkProduction(production, format, true);
  int n = FindTagIn(file, plan.name);
  active_ = n;
  return n;
}

// A re-created index file takes the place of the one other opens hold, which
// would go on changing the old file: it is held alone until the new one is
// in place, and refused (kErrLockFailed) while another open has it.
std::unique_ptr<SoleHold> IndexFileSet::HoldAlone(const std::filesystem::path& path) {
  for (auto& f : files_)
    if (SamePath(f->path, path)) return f->file().HoldAlone();
  return PageFile::TakeAlone(path);
}

int IndexFileSet::FindTagIn(const std::filesystem::path& file, const std::string& tag) {
  for (size_t i = 0; i < orders_.size(); ++i)
    if (orders_[i]->info.tag == tag && SamePath(orders_[i]->file->path, file)) return int(i) + 1;
  return 0;
}

// Opens a file and inserts its orders at position `at` (0-based; -1 appends).
// Returns the number of its first order, which becomes active.  Orders that
// a writer which stopped half-way marked are checked against the table first
// (ResolveMarks); a damaged one is rebuilt when the table is held alone, else
// stale.
int IndexFileSet::OpenFile(const std::filesystem::path& path, Format format, bool production, int at) {
  int first = OpenFileOnly(path, format, production, at);
  IndexFile* f = files_.back().get();
  if (!f->suspect) return first;
  if (!ResolveMarks(*f)) return first;
  // Damaged, and the table is held alone: the file is built again from the
  // table (roll-your-own tags keep their entries).
  std::unique_ptr<SoleHold> hold;
  try {
    hold = f->file().HoldAlone();
  } catch (const EngineError&) {
    for (auto& o : orders_)
      if (o->file == f && o->check_failed) o->stale = true;
    return first;
  }
  std::vector<TagPlan> tags;
  std::map<std::string, std::vector<KeyEntry>> custom;
  for (auto& o : orders_) {
    if (o->file != f) continue;
    tags.push_back({o->info.tag, o->info.key, o->info.condition, o->info.unique, o->info.descending,
                    o->info.roll_your_own});
    if (o->info.roll_your_own) custom[o->info.tag] = ReadEntries(*o);
  }
  const int pos = CloseFile(path);
  if (format == Format::kNtx || format == Format::kIdx) {
    auto it = custom.find(tags.at(0).name);
    BuildSingle(path, format, tags.at(0), it == custom.end() ? nullptr : &it->second);
  } else {
    WriteCompound(path, format, tags, custom);
  }
  hold.reset();
  return OpenFileOnly(path, format, production, pos);
}

// Checks the orders of `f` that marks of a writer that is gone name, with the
// file locked against changes: every entry's key is its record's key, in key
// order, with every record the order takes and no other.  Marks of orders
// found whole are taken away.  Returns true when a damaged order should be
// rebuilt (the table is held alone); otherwise damaged orders are stale.
bool IndexFileSet::ResolveMarks(IndexFile& f) {
  const bool alone = table_.Exclusive() && !table_.ReadOnly() && !f.file().read_only();
  const bool writable = !table_.ReadOnly() && !f.file().read_only();
  std::vector<Order*> damaged;
  // A program of another kind that writes a record before its keys may be
  // between the two: a shared open looks again a few times before it calls
  // an order damaged.
  for (int attempt = 0;; ++attempt) {
    damaged.clear();
    {
      FileLock lock(table_, f, !f.file().read_only());
      OrderMarks m = f.ReadMarks();
      if (m.total <= f.own_marks || f.file().OtherWriters()) {
        f.suspect = false;  // a live writer's change: not ours to judge
        return false;
      }
      table_.RefreshRecCount();
      bool all_whole = true;
      for (auto& o : orders_) {
        if (o->file != &f || o->info.roll_your_own || !m.Marks(o->mark_id)) continue;
        // A shared open puts right an order that lacks the keys of the one
        // record a killed writer was changing (a table held alone rebuilds).
        if (Whole(*o) || (!alone && writable && Mend(*o))) {
          if (o->mark_id != 0) m.Clear(o->mark_id);
        } else {
          damaged.push_back(o.get());
          all_whole = false;
        }
      }
      if (all_whole) {
        m.ClearUnnamed();
      } else if (m.Unnamed()) {
        // Marks that named no tag put every tag in doubt; each was checked,
        // so from now on they name the damaged ones (when they all have a
        // slot and every tag of the file could be checked).
        OrderMarks named;
        bool all_checked = true;
        for (auto& o : orders_)
          if (o->file == &f && o->info.roll_your_own) all_checked = false;
        for (Order* o : damaged) named.Add(o->mark_id);
        if (all_checked && !named.Unnamed() && named.Named() > 0) m = named;
      }
      if (!f.file().read_only()) {
        f.WriteMarks(m);
        f.Refresh();
      }
    }
    if (damaged.empty() || alone || attempt >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  f.suspect = false;
  for (Order* o : damaged) o->check_failed = true;
  if (damaged.empty()) return false;
  if (alone) return true;
  for (Order* o : damaged) o->stale = true;
  return false;
}

// Whether order `o` holds exactly the entries a build from the table would
// give (a unique order: one entry of each key, of a record with that key).
// Any error reading it is damage.
bool IndexFileSet::Whole(Order& o) {
  try {
    KeyBatch expect = Collect(o, o.tree->StoresDescending());
    const size_t n = expect.size();
    size_t i = 0;
    Cursor c;
    bool ok = o.tree->First(&c);
    std::vector<uint32_t> have, want;
    std::string key, found;
    while (ok || i < n) {
      if (!ok || i >= n) return false;
      key = c.key;
      if (expect.key(i) != key) return false;
      have.clear();
      want.clear();
      for (; ok && c.key == key; ok = o.tree->Next(&c)) have.push_back(c.recno);
      for (; i < n && expect.key(i) == key; ++i) want.push_back(expect.recno(i));
      if (o.info.unique) {
        // Maintenance keeps the key of whichever record had it first.
        if (have.size() != 1) return false;
        table_.LoadRecord(have[0]);
        if (!Included(o)) return false;
        EvalKey(o, &found);
        if (found != key) return false;
        continue;
      }
      // Equal keys of an NTX order stand in any record order.
      std::sort(have.begin(), have.end());
      if (have != want) return false;
    }
    return Reachable(o);
  } catch (const EngineError&) {
    return false;
  }
}

// Whether a seek from the root finds every entry a walk shows.  CDX, IDX and
// QTX walks follow the chain of leaves, which a writer killed between the
// pages of a split may leave holding entries that the page above does not
// lead to; an NTX walk goes through the pages above.
bool IndexFileSet::Reachable(Order& o) {
  if (o.family == KeyFamily::kText) return true;
  Cursor c, found;
  for (bool ok = o.tree->First(&c); ok; ok = o.tree->Next(&c))
    if (!o.tree->SeekEntry(&found, c.key, c.recno) || found.key != c.key || found.recno != c.recno) return false;
  return true;
}

// Puts right an order that differs from the table by the entries of one
// record only: what a writer killed between writing a record and writing its
// keys leaves (the record's old key still there, its new key missing, or both;
// an appended record's blank key beside its new one).  Every other entry must
// be as a build would give it, and the record is locked first, so that a live
// writer of another program between the two writes is not overtaken: it holds
// the record until its keys are in.  The record's entries become the one its
// key gives now.  The caller holds the file locked against changes; returns
// whether the order is whole afterwards.
bool IndexFileSet::Mend(Order& o) {
  if (o.info.unique || o.info.roll_your_own) return false;
  // The entries that differ, key by key as the order stores them (both sides
  // come in stored order), then the entries of their record.
  std::vector<KeyEntry> extra, missing, own;
  uint32_t recno = 0;
  try {
    KeyBatch expect = Collect(o, o.tree->StoresDescending());
    const bool down = o.tree->StoresDescending();
    const size_t n = expect.size();
    size_t i = 0;
    Cursor c;
    bool ok = o.tree->First(&c);
    std::vector<uint32_t> have, want, diff;
    std::string key;
    while (ok || i < n) {
      if (ok && (i >= n || (down ? std::string_view(c.key) >= expect.key(i) : std::string_view(c.key) <= expect.key(i))))
        key = c.key;
      else
        key = std::string(expect.key(i));
      have.clear();
      want.clear();
      for (; ok && c.key == key; ok = o.tree->Next(&c)) have.push_back(c.recno);
      for (; i < n && expect.key(i) == key; ++i) want.push_back(expect.recno(i));
      if (have.empty() && want.empty()) return false;  // keys out of the stored order
      std::sort(have.begin(), have.end());
      std::sort(want.begin(), want.end());
      diff.clear();
      std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(diff));
      for (uint32_t r : diff) extra.push_back({key, r});
      diff.clear();
      std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(diff));
      for (uint32_t r : diff) missing.push_back({key, r});
      if (extra.size() > 2 || missing.size() > 1) return false;
    }
    if (extra.empty() && missing.empty()) return false;
    recno = (extra.empty() ? missing : extra).front().recno;
    for (bool more = o.tree->First(&c); more; more = o.tree->Next(&c))
      if (c.recno == recno) own.push_back({c.key, c.recno});
  } catch (const EngineError&) {
    return false;  // pages that cannot be walked are more than one record's keys
  }
  if (recno == 0 || recno > table_.RecCount()) return false;
  for (const auto* list : {&extra, &missing})
    for (const KeyEntry& e : *list)
      if (e.recno != recno) return false;
  bool taken = false;
  if (!table_.HoldRecord(recno, &taken)) return false;
  try {
    // The record as it is now, under its lock.
    table_.LoadRecord(recno);
    const bool in = Included(o);
    std::string key;
    if (in) EvalKey(o, &key);
    bool kept = false;
    for (const KeyEntry& e : own) {
      if (in && !kept && e.key == key) {
        kept = true;
        continue;
      }
      o.tree->Remove(e.key, recno);
    }
    if (in && !kept) o.tree->Insert(key, recno);
  } catch (const EngineError&) {
    if (taken) table_.ReleaseRecord(recno);
    return false;
  }
  if (taken) table_.ReleaseRecord(recno);
  return Whole(o);
}

int IndexFileSet::OpenFileOnly(const std::filesystem::path& path, Format format, bool production, int at) {
  auto f = std::make_unique<IndexFile>();
  f->path = path;
  f->format = format;
  f->production = production;
  bool read_only = table_.ReadOnly();
  std::vector<std::unique_ptr<Order>> opened;
  if (format == Format::kNtx) {
    f->ntx = NtxFile::Open(path, read_only);
    const NtxHeader& h = f->ntx->header();
    auto o = std::make_unique<Order>();
    o->file = f.get();
    o->tree = f->ntx.get();
    o->family = KeyFamily::kText;
    o->info.file = path;
    o->info.tag = h.tag_name.empty() ? Upper(path.stem().string()) : Upper(h.tag_name);
    o->info.key = Trim(h.key_expr);
    o->info.condition = Trim(h.for_expr);
    o->info.unique = h.unique;
    o->info.descending = h.descending;
    o->info.roll_your_own = h.custom;
    Prepare(*o, h.key_size);
    o->decimals = h.decimals;
    o->info.type = TypeCode(o->info);
    opened.push_back(std::move(o));
  } else {
    auto kind = format == Format::kIdx ? CdxFile::Kind::kSingle : CdxFile::Kind::kCompound;
    f->cdx = CdxFile::Open(path, read_only, kind);
    for (int i = 0; i < f->cdx->tag_count(); ++i) {
      CdxTag& tag = f->cdx->tag(i);
      const CdxTagHeader& h = tag.header();
      auto o = std::make_unique<Order>();
      o->file = f.get();
      o->tree = &tag;
      o->family = KeyFamily::kBinary;
      o->info.file = path;
      o->info.tag = kind == CdxFile::Kind::kSingle ? Upper(path.stem().string()) : f->cdx->tag_name(i);
      o->info.key = Trim(h.key_expr);
      o->info.condition = Trim(h.for_expr);
      o->info.unique = (h.options & kCdxUnique) != 0;
      o->info.descending = h.descending;
      o->info.roll_your_own = h.signature == 2;
      o->mark_id = kind == CdxFile::Kind::kSingle ? 0 : tag.header_offset();
      Prepare(*o, h.key_length);
      o->info.type = TypeCode(o->info);
      tag.set_filler(o->info.key_type == 'C' ? ' ' : '\0');
      opened.push_back(std::move(o));
    }
    f->cdx->DropCache();  // fillers were unknown while the directory was read
  }
  // The header just read was read without the lock: a writer of a shared
  // table may have finished its change since (count down, writers' byte
  // free), which would look like a writer that stopped half-way.  The
  // count is read again under the file's lock before it is judged.
  if (table_.Exclusive()) {
    f->suspect = f->WriterStopped();
    if (f->suspect) f->suspect_marks = f->ReadMarks();
  } else {
    FileLock lock(table_, *f, false);
  }
  f->stamp = f->file().Stamp();
  size_t pos = at < 0 ? orders_.size() : std::min(size_t(at), orders_.size());
  int first = int(pos) + 1;
  size_t n = opened.size();
  orders_.insert(orders_.begin() + long(pos), std::make_move_iterator(opened.begin()),
                 std::make_move_iterator(opened.end()));
  files_.push_back(std::move(f));
  if (active_ >= first && at >= 0) active_ += int(n);
  active_ = n > 0 ? first : 0;
  ++layout_;
  return active_;
}

// Closes the file at `path` when it is open; returns the position its first
// order had (-1 when it was not open).
int IndexFileSet::CloseFile(const std::filesystem::path& path) {
  IndexFile* f = nullptr;
  for (auto& x : files_)
    if (SamePath(x->path, path)) f = x.get();
  if (!f) return -1;
  ReleaseMarks(*f);
  int at = -1;
  Order* active = ActiveOrder();
  for (size_t i = 0; i < orders_.size();) {
    if (orders_[i]->file == f) {
      if (at < 0) at = int(i);
      orders_.erase(orders_.begin() + long(i));
    } else {
      ++i;
    }
  }
  active_ = 0;
  for (size_t i = 0; i < orders_.size(); ++i)
    if (orders_[i].get() == active) active_ = int(i) + 1;
  files_.erase(std::find_if(files_.begin(), files_.end(), [&](auto& x) { return x.get() == f; }));
  ++layout_;
  return at;
}

}  // namespace trv::index
