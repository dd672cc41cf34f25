// The orders of one work area: index files and their tags, maintenance on every
// change, navigation in key order, seeks, scopes, query bitmaps and filters.
// Index builds collect their keys through index/key_collect.h; queries ask
// index/query_optimiser.h which records the orders' keys can answer.
#include "index/order_set.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <cstring>
#include <ctime>
#include <map>
#include <numeric>

#include "common/error.h"
#include "common/settings.h"
#include "index/bitmap.h"
#include "index/cdx_file.h"
#include "index/change_count.h"
#include "index/key_codec.h"
#include "index/key_collect.h"
#include "index/ntx_file.h"
#include "index/order.h"
#include "index/query_optimiser.h"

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

// An existing file named like `path` whatever the letter case of its extension.
std::filesystem::path ExistingVariant(const std::filesystem::path& path) {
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
  return path;
}

bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::absolute(a).lexically_normal() == std::filesystem::absolute(b).lexically_normal();
}

struct TagPlan {
  std::string name;
  std::string key, condition;
  bool unique = false, descending = false, roll_your_own = false;
};

class OrderSetImpl final : public OrderSet {
 public:
  explicit OrderSetImpl(TableContext& table) : table_(table) {}
  ~OrderSetImpl() override {
    for (auto& f : files_) {
      try {
        ReleaseChange(*f);
      } catch (const EngineError&) {
        // A destructor cannot throw; a count left behind reads as a stopped writer, which other opens allow for.
      }
    }
  }

  // --------------------------------------------------------------- opening
  int Create(const std::filesystem::path& file_in, const std::string& tag_in, const std::string& key,
             IndexOption option, bool descending, const std::string& condition) override {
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
        format = DefaultSingleFormat();
        file += ExtensionOf(format);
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

  int Open(const std::filesystem::path& file_in) override {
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

  void OpenProduction() override {
    if (table_.Driver() == 1) return;
    Format format = table_.Driver() == 2 ? Format::kCdx : Format::kQtx;
    auto path = ExistingVariant(std::filesystem::path(table_.TablePath()).replace_extension(ExtensionOf(format)));
    if (!std::filesystem::exists(path)) return;
    for (auto& f : files_)
      if (SamePath(f->path, path)) return;
    int keep = active_;
    OpenFile(path, format, true, -1);
    active_ = keep;
  }

  void CloseAll() override {
    std::vector<std::filesystem::path> paths;
    for (auto& f : files_)
      if (!f->production) paths.push_back(f->path);
    for (auto& p : paths) CloseFile(p);
    if (active_ > count()) active_ = 0;
    if (active_ > 0 && !orders_[size_t(active_ - 1)]->file->production) active_ = 0;
    active_ = 0;
  }

  void CloseActive() override {
    if (active_ == 0) return;
    IndexFile* f = orders_[size_t(active_ - 1)]->file;
    if (!f->production) CloseFile(f->path);
    active_ = 0;
  }

  void Reindex() override { Rebuild(true); }

  // Rebuilds every open order from the table.  Roll-your-own orders keep their
  // entries when `keep_custom` (a reindex), else they start empty (pack, zap:
  // the record numbers they held are gone).
  void Rebuild(bool keep_custom) {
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
      // The files are replaced: the counts of this open's changes go with them.
      if (f->counted) f->file().UnlockWriters();
      f->counted = false;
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
    nav_.valid = false;
    in_change_ = false;  // every file was written anew
  }

  int count() const override { return int(orders_.size()); }
  int active() const override { return active_; }
  void SetActive(int order) override {
    if (order < 0 || order > count()) throw EngineError(kErrOrderNotFound, "No such order", std::to_string(order));
    active_ = order;
    nav_.valid = false;
  }
  const OrderInfo& info(int order) const override { return orders_.at(size_t(order - 1))->info; }
  int FindTag(const std::string& tag) const override {
    std::string t = Upper(Trim(tag));
    for (size_t i = 0; i < orders_.size(); ++i)
      if (orders_[i]->info.tag == t) return int(i) + 1;
    // A single-order file may be named by its file name.
    for (size_t i = 0; i < orders_.size(); ++i)
      if (Upper(orders_[i]->info.file.filename().string()) == t) return int(i) + 1;
    return 0;
  }

  // ----------------------------------------------------------- maintenance
  void BeforeWrite(uint32_t) override {
    for (auto& o : orders_) {
      if (o->info.roll_your_own) continue;
      o->old_in = Included(*o);
      if (o->old_in) EvalKey(*o, &o->old_key);
      o->have_old = true;
    }
  }

  void AfterWrite(uint32_t recno) override {
    std::string key;
    for (auto& o : orders_) {
      if (o->info.roll_your_own || !o->have_old) continue;
      o->have_old = false;
      bool in = Included(*o);
      if (in) EvalKey(*o, &key);
      if (in == o->old_in && (!in || key == o->old_key)) continue;
      FileLock lock(*this, *o->file, true);
      if (o->old_in) o->tree->Remove(o->old_key, recno);
      if (in) AddEntry(*o, key, recno);
    }
  }

  void AfterAppend(uint32_t recno) override {
    std::string key;
    for (auto& o : orders_) {
      if (o->info.roll_your_own || !Included(*o)) continue;
      EvalKey(*o, &key);
      FileLock lock(*this, *o->file, true);
      AddEntry(*o, key, recno);
    }
    if (query_active_) query_.Resize(std::max(query_.max_recno(), recno));
  }

  void BeginChange() override {
    if (in_change_) {
      // The change before this one never finished: its keys may be missing.
      for (auto& f : files_)
        if (f->counted) f->failed = f->stale = true;
    }
    in_change_ = true;
    for (auto& f : files_) {
      if (f->counted || f->file().read_only() || !Maintained(*f)) continue;
      if (!f->file().LockWriters())
        throw EngineError(kErrLockFailed, "Cannot lock the index file", f->path.string());
      try {
        FileLock lock(*this, *f, true);
        f->WriteChangeCount(uint16_t(std::min<int>(f->ReadChangeCount() + 1, 0xFFFF)));
      } catch (...) {
        f->file().UnlockWriters();
        throw;
      }
      f->counted = true;
    }
  }

  void EndChange() override {
    in_change_ = false;
    // An exclusive open keeps its count until the next commit or close: nobody
    // else can open the table meanwhile, and it saves two writes per record.
    if (table_.Exclusive()) return;
    for (auto& f : files_) ReleaseChange(*f);
  }

  std::vector<std::filesystem::path> StaleFiles() const override {
    std::vector<std::filesystem::path> out;
    for (auto& f : files_)
      if (f->stale) out.push_back(f->path);
    return out;
  }

  void AfterZap() override {
    Rebuild(false);
    if (query_active_) query_ = Bitmap(0);
  }
  void AfterPack() override {
    Rebuild(false);
    query_active_ = false;
  }

  // Index pages are written as they change; a commit under the full level
  // makes them reach the disk together with the table.
  void Flush(bool sync) override {
    if (sync)
      for (auto& f : files_)
        if (!f->file().read_only()) f->file().Sync();
    if (!in_change_)
      for (auto& f : files_) ReleaseChange(*f);
  }

  // ------------------------------------------------------------ navigation
  uint32_t First() override {
    Order* o = Active();
    if (!o) return 0;
    return Reading(*o->file, [&]() -> uint32_t {
      if (has_low_) LSeek(*o, &nav_, scope_low_key_, false);
      else LFirst(*o, &nav_);
      return SkipForward(*o);
    });
  }

  uint32_t Last() override {
    Order* o = Active();
    if (!o) return 0;
    return Reading(*o->file, [&]() -> uint32_t {
      if (has_high_) {
        if (!LSeek(*o, &nav_, scope_high_key_, true)) LLast(*o, &nav_);
        else LPrev(*o, &nav_);
      } else {
        LLast(*o, &nav_);
      }
      return SkipBackward(*o);
    });
  }

  uint32_t Next(uint32_t recno) override {
    Order* o = Active();
    if (!o) return 0;
    return Reading(*o->file, [&]() -> uint32_t {
      if (!PositionAt(*o, recno, true)) LNext(*o, &nav_);
      return SkipForward(*o);
    });
  }

  uint32_t Prev(uint32_t recno) override {
    Order* o = Active();
    if (!o) return 0;
    return Reading(*o->file, [&]() -> uint32_t {
      if (!PositionAt(*o, recno, false)) LPrev(*o, &nav_);
      return SkipBackward(*o);
    });
  }

  uint32_t Seek(std::string_view text, bool* found) override {
    Order* o = Active();
    if (!o) throw EngineError(kErrOrderNotFound, "This operation requires an active index order");
    // A character key seeks as its text, cut to the key's length (padded under
    // SET EXACT): built on the stack, as SeekKey would build it.
    if (o->info.key_type == 'C' && o->info.key_length > 0 && o->info.key_length <= kStackKey) {
      char key[kStackKey];
      const size_t length = size_t(o->info.key_length), n = std::min(text.size(), length);
      std::memcpy(key, text.data(), n);
      size_t size = n;
      if (n < length) {
        const Settings& s = CurrentSettings();
        if (s.exact || s.partial_seek_exact) {
          std::memset(key + n, ' ', length - n);
          size = length;
        }
      }
      return SeekIn(o, std::string_view(key, size), found);
    }
    return SeekIn(o, SeekKey(*o, std::string(text)), found);
  }

  uint32_t SeekStored(std::string_view stored, bool* found) override {
    *found = false;
    Order* o = Active();
    if (!o) throw EngineError(kErrOrderNotFound, "This operation requires an active index order");
    return SeekIn(o, stored, found);
  }

  void RangeRecords(std::string_view low, std::string_view high, std::vector<uint32_t>* out) override {
    Order* o = Active();
    if (!o) throw EngineError(kErrOrderNotFound, "This operation requires an active index order");
    // Character keys compare as the texts given (cut to the key's length);
    // other keys as their stored form.
    auto stored = [&](std::string_view text) {
      if (o->info.key_type == 'C') return std::string(text.substr(0, size_t(std::max(o->info.key_length, 0))));
      return SeekKey(*o, std::string(text));
    };
    const std::string lo = stored(low), hi = stored(high);
    const size_t start_size = out->size();
    Reading(*o->file, [&]() -> uint32_t {
      out->resize(start_size);
      Cursor c;
      LSeek(*o, &c, has_low_ && LComparePrefix(*o, lo, scope_low_key_) < 0 ? std::string_view(scope_low_key_) : lo,
            false);
      for (; c.valid; LNext(*o, &c)) {
        if (LComparePrefix(*o, c.key, hi) > 0) break;
        if (Acceptable(*o, c.recno, &c.key)) out->push_back(c.recno);
      }
      return 0;
    });
  }

  uint32_t SeekIn(Order* o, std::string_view stored, bool* found) {
    *found = false;
    return Reading(*o->file, [&]() -> uint32_t {
      *found = false;
      const std::string_view prefix = stored.substr(0, size_t(o->info.key_length));
      if (has_low_ && LComparePrefix(*o, prefix, scope_low_key_) < 0) {
        LSeek(*o, &nav_, scope_low_key_, false);
      } else {
        LSeek(*o, &nav_, prefix, false);
      }
      uint32_t r = SkipForward(*o);
      if (r == 0) return 0;
      *found = nav_.key.compare(0, prefix.size(), prefix) == 0;
      if (*found || CurrentSettings().softseek) return r;
      return 0;
    });
  }

  // Positions come from the path through the tree (KeyTree::Fraction): one
  // descent for the record and one for each end of the order within its
  // scope, with no count of entries, so they cost the same on any size of
  // order and after any change.  Filters and SET DELETED do not move them.
  double PositionOf(uint32_t recno) override {
    Order* o = Active();
    if (!o) return 0;
    return Reading(*o->file, [&]() -> double {
      double first = 0, last = 0;
      if (!OrderEnds(*o, &first, &last) || first == last) return 0;
      if (table_.source().RecNo() != recno && recno >= 1 && recno <= table_.RecCount()) table_.LoadRecord(recno);
      std::string key;
      EvalKey(*o, &key);
      // A record that is not in the order (FOR condition) stands where its key would be.
      double f = o->tree->Fraction(key, recno);
      return std::clamp((f - first) / (last - first), 0.0, 1.0);
    });
  }

  uint32_t KeyNo(uint32_t recno) override {
    Order* o = Active();
    if (!o) return 0;
    Snapshot(*o);
    auto it = position_.find(recno);
    return it == position_.end() ? 0 : it->second + 1;
  }

  // The record at a position goes down the tree the same way: the first
  // record navigation shows from the entry there on, else the last one before it.
  uint32_t AtPosition(double fraction) override {
    Order* o = Active();
    if (!o) return 0;
    return Reading(*o->file, [&]() -> uint32_t {
      double first = 0, last = 0;
      if (!OrderEnds(*o, &first, &last)) return 0;
      double f = first + std::clamp(fraction, 0.0, 1.0) * (last - first);
      nav_order_ = active_;
      if (!o->tree->SeekFraction(&nav_, f)) return 0;
      if (uint32_t r = SkipForward(*o)) return r;
      nav_order_ = active_;
      if (!o->tree->SeekFraction(&nav_, f)) return 0;
      LPrev(*o, &nav_);
      return SkipBackward(*o);
    });
  }

  // The stored fractions of the first and the last entry of `o` in logical
  // order within the scope; false when the scope holds no entry.
  bool OrderEnds(Order& o, double* first, double* last) {
    Cursor c;
    if (has_low_) LSeek(o, &c, scope_low_key_, false);
    else LFirst(o, &c);
    if (!c.valid || (has_high_ && LComparePrefix(o, c.key, scope_high_key_) > 0)) return false;
    *first = o.tree->Fraction(c.key, c.recno);
    if (has_high_) {
      if (!LSeek(o, &c, scope_high_key_, true)) LLast(o, &c);
      else LPrev(o, &c);
    } else {
      LLast(o, &c);
    }
    if (!c.valid || (has_low_ && LComparePrefix(o, c.key, scope_low_key_) < 0)) return false;
    *last = o.tree->Fraction(c.key, c.recno);
    return true;
  }

  // --------------------------------------------------------------- scopes
  bool SetScope(const std::string* low, const std::string* high) override {
    has_low_ = low != nullptr;
    has_high_ = high != nullptr;
    scope_low_ = low ? *low : std::string();
    scope_high_ = high ? *high : std::string();
    Order* o = ActiveOrder();
    if (!o) {
      bool wanted = has_low_ || has_high_;
      has_low_ = has_high_ = false;
      return !wanted;
    }
    if (has_low_) scope_low_key_ = SeekKey(*o, scope_low_);
    if (has_high_) scope_high_key_ = SeekKey(*o, scope_high_);
    scope_order_ = active_;
    return true;
  }
  std::string ScopeLow() const override { return has_low_ ? scope_low_ : std::string(); }
  std::string ScopeHigh() const override { return has_high_ ? scope_high_ : std::string(); }

  // -------------------------------------------------------------- queries
  uint32_t Query(const std::string& condition) override {
    if (Trim(condition).empty()) {
      query_active_ = false;
      query_ = Bitmap();
      query_text_.clear();
      return 0;
    }
    auto expr = Compile(condition);
    if (expr->type() != ValueType::kLogical)
      throw EngineError(kErrExprType, "Query condition is not logical", condition);
    uint32_t n = table_.RecCount();
    // The query replaces the previous one: build it with no query in force.
    query_active_ = false;
    expr->SetExactStrings(query_exact_);
    Optimised opt = Optimiser().Optimise(expr->root(), *expr, true);
    Bitmap result(n);
    if (opt.has && opt.exact) {
      result = std::move(opt.bits);
      result.Resize(n);
    } else {
      for (uint32_t r = 1; r <= n; ++r) {
        if (opt.has && !opt.bits.Get(r)) continue;
        table_.LoadRecord(r);
        if (expr->EvaluateLogical()) result.Set(r);
      }
    }
    query_ = std::move(result);
    query_active_ = true;
    query_text_ = Trim(condition);
    nav_.valid = false;
    return query_.Count();
  }

  int QueryTest(const std::string& condition) override {
    if (Trim(condition).empty()) return 0;
    auto expr = Compile(condition);
    if (expr->type() != ValueType::kLogical) return 0;
    Optimised opt = Optimiser().Optimise(expr->root(), *expr, false);
    return !opt.has ? 0 : (opt.exact ? 2 : 1);
  }

  uint32_t QueryRecCount() const override { return query_active_ ? query_.Count() : table_.RecCount(); }
  void SetQueryBit(uint32_t recno, bool on) override {
    if (!query_active_) return;
    if (recno > query_.max_recno()) query_.Resize(recno);
    query_.Set(recno, on);
  }
  bool QueryBit(uint32_t recno) const override { return !query_active_ || query_.Get(recno); }
  uint32_t NextQueryRecord(uint32_t recno) const override { return query_active_ ? query_.Next(recno) : recno; }
  bool HasQuery() const override { return query_active_; }

  void SetFilter(const std::string& condition) override {
    if (Trim(condition).empty()) {
      filter_.reset();
      filter_text_.clear();
      return;
    }
    auto expr = Compile(condition);
    if (expr->type() != ValueType::kLogical)
      throw EngineError(kErrExprType, "Filter condition is not logical", condition);
    expr->SetExactStrings(query_exact_);
    filter_ = std::move(expr);
    filter_text_ = Trim(condition);
    nav_.valid = false;
  }
  std::string FilterText() const override { return filter_ ? filter_text_ : (query_active_ ? query_text_ : ""); }

  bool PassesFilter(uint32_t recno) override {
    if (query_active_ && !query_.Get(recno)) return false;
    if (filter_) return filter_->EvaluateLogical();
    return true;
  }

  // ---------------------------------------------------------------- extras
  bool Flip() override {
    Order* o = ActiveOrder();
    if (!o) return false;
    o->flipped = !o->flipped;
    nav_.valid = false;
    snapshot_generation_ = 0;
    if (has_low_ || has_high_) std::swap(scope_low_key_, scope_high_key_), std::swap(scope_low_, scope_high_),
        std::swap(has_low_, has_high_);
    return o->flipped;
  }
  bool ActiveDescending() const override {
    return active_ > 0 && orders_[size_t(active_ - 1)]->descending();
  }

  void DeleteTag(const std::string& tag) override {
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

  std::string CurrentKey() override { return KeyText(active_); }

  std::string KeyText(int order) override {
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

  bool KeyAdd(const std::string* text) override {
    Order* o = ActiveOrder();
    if (!o) return false;
    const uint32_t recno = table_.source().RecNo();
    // An entry of no record (at the end of the table) would read as damage.
    if (recno == 0 || recno > table_.RecCount())
      throw EngineError(kErrRecordOutOfRange, "No current record to add a key for");
    std::string key = EntryKey(*o, text);
    FileLock lock(*this, *o->file, true);
    o->tree->Insert(key, recno);
    return true;
  }

  bool KeyDrop(const std::string* text) override {
    Order* o = ActiveOrder();
    if (!o) return false;
    std::string key = EntryKey(*o, text);
    FileLock lock(*this, *o->file, true);
    return o->tree->Remove(key, table_.source().RecNo());
  }

  void SetQueryExact(bool exact) override {
    query_exact_ = exact;
    if (filter_) filter_->SetExactStrings(exact);
  }
  std::vector<uint64_t> QueryBitmap() const override {
    return query_active_ ? query_.words() : Bitmap::All(table_.RecCount()).words();
  }
  void SetQueryBitmap(std::vector<uint64_t> bits) override {
    query_.Assign(std::move(bits));
    query_active_ = true;
    query_text_.clear();
    nav_.valid = false;
  }

 private:
  // Thrown by a read that went without the file's lock when the file changed
  // before it needed a page it had not got: Reading() runs it again, locked.
  struct ReadAgain {};

  // Seek keys of character orders up to this length are built on the stack.
  static constexpr int kStackKey = 256;

  // Locks an index file for the length of one operation when the table is shared,
  // and picks up changes other processes made since the last look.
  //
  // `optimistic` (reads run through Reading()): when the file's first bytes
  // are as this open last saw them with the file locked, nobody changed the
  // file since, so the pages this open holds are current and the read goes
  // without the lock (one small read instead of the lock, the unlock and the
  // checks).  Should it need a page it has not got, it takes the lock then
  // and checks again (ReadAgain when the file changed meanwhile).
  class FileLock final : private PageReadGuard {
   public:
    // `reload`: the pages this open holds are suspect (a read found damage in
    // them): every page is read from the file again.
    FileLock(OrderSetImpl& set, IndexFile& file, bool write, bool optimistic = false, bool reload = false)
        : file_(file) {
      if (set.table_.Exclusive()) return;
      if (file_.lock_depth > 0 && (file_.lock_exclusive || !write)) {
        ++file_.lock_depth;
        if (reload) file_.Reload();
        return;
      }
      if (optimistic && !write && !reload && file_.lock_depth == 0 && !file_.seen.empty() && !file_.stale &&
          SteadyNs() - file_.checked_ns < kTrustNs && file_.file().HeadEquals(file_.seen)) {
        optimistic_ = true;
        timeout_ = CurrentSettings().lock_timeout;
        file_.file().set_read_guard(this);
        return;
      }
      if (file_.lock_depth > 0) file_.file().Unlock();
      if (!file_.file().Lock(write, CurrentSettings().lock_timeout))
        throw EngineError(kErrLockFailed, "Cannot lock the index file", file_.path.string());
      file_.lock_exclusive = write;
      ++file_.lock_depth;
      locked_ = true;
      Check(reload);
      if (!file_.stale && file_.WriterStopped()) file_.stale = true;
    }
    ~FileLock() override {
      if (optimistic_) file_.file().set_read_guard(nullptr);
      if (!locked_ && file_.lock_depth == 0) return;
      if (--file_.lock_depth == 0) {
        Remember();
        file_.file().Unlock();
      }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

   private:
    // Reads without the lock trust the pages this open holds for this long after
    // it last checked the file with the lock held.  Other programs change the
    // header with every change, which such a read sees at once; a program that
    // rewrites the file in place and leaves the header as it was is seen by the
    // next check (as the table's shared read buffer serves for 50 ms).
    static constexpr int64_t kTrustNs = 50'000'000;
    static int64_t SteadyNs() {
      timespec t{};
      ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
      return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    // With the lock held: picks up what other programs changed.  Their
    // counters and headers say so; a change of the file that they do not show
    // (the file's times moved since this open last looked) drops every page.
    void Check(bool reload) {
      const FileStamp now = file_.file().Stamp();
      if (reload || (file_.stamp != FileStamp{} && now != file_.stamp)) file_.Reload();
      else file_.Refresh();
      file_.stamp = now;
      file_.checked_ns = SteadyNs();
    }

    // The first page this read has not got: lock the file, and go on only
    // when it is still as it was.
    void BeforeRead() override {
      if (!file_.file().Lock(false, timeout_))
        throw EngineError(kErrLockFailed, "Cannot lock the index file", file_.path.string());
      file_.lock_exclusive = false;
      ++file_.lock_depth;
      locked_ = true;
      if (file_.ReadSignature() != file_.seen || file_.file().Stamp() != file_.stamp) throw ReadAgain{};
      file_.checked_ns = SteadyNs();
    }
    // Still locked, the pages current: what the file's first bytes say now.
    // Unfinished changes of others keep every read locked (their writer may
    // stop, which the locked checks notice).
    void Remember() {
      file_.seen.clear();
      try {
        // This open's own changes moved the file's times.
        if (file_.lock_exclusive) file_.stamp = file_.file().Stamp();
      } catch (const EngineError&) {
        file_.stamp = {};
      }
      if (file_.stale) return;
      try {
        std::string now = file_.ReadSignature();
        if (DecodeChangeCount(now.data() + file_.ChangeCountOffset()) <= (file_.counted ? 1 : 0))
          file_.seen = std::move(now);
      } catch (const EngineError&) {
        // Without a readable signature `seen` stays empty, so the next read checks the file under its lock.
      }
    }

    IndexFile& file_;
    bool locked_ = false;
    bool optimistic_ = false;
    int timeout_ = 0;
  };

  // Runs `body`, a read of the orders of `file`, under FileLock: first
  // optimistically, and when the file changed under it, again with the lock.
  template <typename Body>
  auto Reading(IndexFile& file, Body&& body) -> decltype(body()) {
    if (table_.Exclusive()) return body();
    bool suspect = false;
    try {
      FileLock lock(*this, file, false, true);
      return body();
    } catch (const ReadAgain&) {
    } catch (const EngineError& e) {
      if (e.code() != kErrIndexCorrupt) throw;
      suspect = true;
    }
    nav_.valid = false;  // it may have stopped half-way
    if (!suspect) {
      try {
        FileLock lock(*this, file, false);
        return body();
      } catch (const EngineError& e) {
        if (e.code() != kErrIndexCorrupt) throw;
      }
      nav_.valid = false;
    }
    // Damage in pages this open held: they may have been read while another
    // program rewrote the file in place.  Only the file read again tells.
    FileLock lock(*this, file, false, false, true);
    return body();
  }

  // The active order (null: natural order).
  Order* ActiveOrder() {
    if (active_ <= 0 || active_ > count()) return nullptr;
    return orders_[size_t(active_ - 1)].get();
  }
  // The active order for navigation through its keys: a stale one is an error.
  Order* Active() {
    Order* o = ActiveOrder();
    if (o && o->file->stale)
      throw EngineError(kErrIndexStale,
                        "Index is out of date: a program stopped in the middle of a change; rebuild it (reindex)",
                        o->file->path.string());
    return o;
  }

  // Whether record changes update the file (roll-your-own orders are left alone).
  static bool Maintained(const IndexFile& f, const std::vector<std::unique_ptr<Order>>& orders) {
    for (auto& o : orders)
      if (o->file == &f && !o->info.roll_your_own) return true;
    return false;
  }
  bool Maintained(const IndexFile& f) const { return Maintained(f, orders_); }

  // Takes this open's finished change out of the file's count.
  void ReleaseChange(IndexFile& f) {
    if (!f.counted || f.failed || in_change_) return;
    {
      FileLock lock(*this, f, true);
      uint16_t count = f.ReadChangeCount();
      f.WriteChangeCount(count > 0 ? uint16_t(count - 1) : 0);
    }
    f.file().UnlockWriters();
    f.counted = false;
  }

  Format DefaultSingleFormat() const {
    switch (table_.Driver()) {
      case 1: return Format::kNtx;
      case 2: return Format::kIdx;
      default: return Format::kQtx;
    }
  }

  // A production CDX that gained its first tag or lost its last one: byte 28 of
  // the table says so to other programs.  (Rewrites of the table, pack and zap,
  // go through Rebuild, which marks it again.)  QTX files have no such mark.
  void MarkProduction(bool production, Format format, bool has_tags) {
    if (production && format == Format::kCdx) table_.SetProductionIndexFlag(has_tags);
  }

  bool IsProductionPath(const std::filesystem::path& file) const {
    if (table_.Driver() == 1) return false;
    Format f;
    if (!FormatFromExtension(file, &f) || (f != Format::kCdx && f != Format::kQtx)) return false;
    return Upper(file.stem().string()) == Upper(table_.TablePath().stem().string()) &&
           SamePath(file.parent_path().empty() ? "." : file.parent_path(),
                    table_.TablePath().parent_path().empty() ? "." : table_.TablePath().parent_path());
  }

  std::unique_ptr<expr::Expression> Compile(const std::string& text) { return expr::Expression::Compile(text, table_); }

  // A new order needs a key of fixed type and length: not a logical value and
  // not a memo field (files other programs wrote still open whatever they hold).
  void CheckNewKey(const std::string& text) {
    auto key = Compile(text);
    if (key->type() == ValueType::kLogical)
      throw EngineError(kErrBadArgument, "Index key cannot be a logical value", text);
    if (key->type() == ValueType::kCharacter && key->root().kind == expr::NodeKind::kField && key->result_width() == 0)
      throw EngineError(kErrBadArgument, "Index key cannot be a memo field", text);
  }

  // Compiles an order's expressions and works out its key type and length.
  void Prepare(Order& o, int stored_length) {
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

  void EvalKey(Order& o, std::string* out) { o.EvalKey(&scratch_, out); }

  bool Included(Order& o) { return !o.condition || o.condition->EvaluateLogical(); }

  void AddEntry(Order& o, const std::string& key, uint32_t recno) {
    if (o.info.unique) {
      Cursor c;
      if (o.tree->SeekPrefix(&c, key, false) && c.key == key) return;  // the first record keeps the key
    }
    o.tree->Insert(key, recno);
  }

  std::string SeekKey(Order& o, const std::string& text) {
    bool complete;
    std::string key = SeekKeyFromText(o.family, o.info.key_type, text, o.info.key_length, o.decimals, &complete);
    const Settings& s = CurrentSettings();
    if (!complete && o.info.key_type == 'C' && (s.exact || s.partial_seek_exact))
      key.resize(size_t(o.info.key_length), ' ');
    return key;
  }

  std::string EntryKey(Order& o, const std::string* text) {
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
  KeyBatch Collect(Order& o, bool stored_descending, size_t sharing = 1) {
    const size_t memory = size_t(std::max<int64_t>(CurrentSettings().index_build_memory, 1));
    return KeyCollector(table_, progress_base_, progress_span_)
        .Collect(o, stored_descending, memory / std::max<size_t>(sharing, 1));
  }

  std::unique_ptr<Order> PlanOrder(const TagPlan& plan, KeyFamily family, const std::filesystem::path& path) {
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

  static int TypeCode(const OrderInfo& info) {
    // 1 plain, 2 unique, 3 roll-your-own; 4 unique with a FOR condition, 5 with a FOR condition.
    if (info.unique) return info.condition.empty() ? 2 : 4;
    if (info.roll_your_own) return 3;
    return info.condition.empty() ? 1 : 5;
  }

  // The entries of an order as stored; a damaged order gives what could be read.
  std::vector<KeyEntry> ReadEntries(Order& o) {
    std::vector<KeyEntry> out;
    try {
      FileLock lock(*this, *o.file, false);
      Cursor c;
      for (bool ok = o.tree->First(&c); ok; ok = o.tree->Next(&c)) out.push_back({c.key, c.recno});
    } catch (const EngineError&) {
      // A damaged order yields the entries read before the damage (the contract above).
    }
    return out;
  }

  void BuildSingle(const std::filesystem::path& path, Format format, const TagPlan& plan,
                   const std::vector<KeyEntry>* custom = nullptr) {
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

  CdxFile::TagSource TagSourceOf(const Order& o, const KeyBatch* entries) {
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

  std::map<std::string, std::vector<KeyEntry>> ReadTags(IndexFile& f) {
    std::map<std::string, std::vector<KeyEntry>> out;
    if (!f.cdx) return out;
    FileLock lock(*this, f, false);
    // Only roll-your-own tags keep their entries through a rewrite; the others are rebuilt from the table.
    for (int i = 0; i < f.cdx->tag_count(); ++i)
      if (f.cdx->tag(i).header().signature == 2) out[f.cdx->tag_name(i)] = f.cdx->tag(i).ReadAll();
    return out;
  }

  // Writes a compound file with `tags`; tags found in `existing` keep their
  // entries (roll-your-own tags), the others are built from the table.
  void WriteCompound(const std::filesystem::path& path, Format format, const std::vector<TagPlan>& tags,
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

  int BuildCompoundTag(const std::filesystem::path& file_in, Format format, bool production, const TagPlan& plan) {
    std::filesystem::path file = ExistingVariant(file_in);
    std::vector<TagPlan> tags;
    std::map<std::string, std::vector<KeyEntry>> existing;
    IndexFile* open = nullptr;
    for (auto& f : files_)
      if (SamePath(f->path, file)) open = f.get();
    if (open) {
      for (auto& o : orders_) {
        if (o->file != open) continue;
        if (o->info.tag == plan.name) continue;
        tags.push_back({o->info.tag, o->info.key, o->info.condition, o->info.unique, o->info.descending,
                        o->info.roll_your_own});
      }
      existing = ReadTags(*open);
    } else if (std::filesystem::exists(file)) {
      // A compound file that is not open: keep its tags.
      auto cdx = CdxFile::Open(file, true, CdxFile::Kind::kCompound);
      for (int i = 0; i < cdx->tag_count(); ++i) {
        const auto& h = cdx->tag(i).header();
        if (cdx->tag_name(i) == plan.name) continue;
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
    // The file is written whole while it is held alone.  (Adding the tag in
    // place, CdxFile::AddTag, would open the file a second time, which the
    // hold refuses.)
    WriteCompound(file, format, tags, existing);
    OpenFile(file, format, production, at);
    MarkProduction(production, format, true);
    int n = FindTagIn(file, plan.name);
    active_ = n;
    return n;
  }

  // A re-created index file takes the place of the one other opens hold, which
  // would go on changing the old file: it is held alone until the new one is
  // in place, and refused (kErrLockFailed) while another open has it.
  std::unique_ptr<SoleHold> HoldAlone(const std::filesystem::path& path) {
    for (auto& f : files_)
      if (SamePath(f->path, path)) return f->file().HoldAlone();
    return PageFile::TakeAlone(path);
  }

  int FindTagIn(const std::filesystem::path& file, const std::string& tag) {
    for (size_t i = 0; i < orders_.size(); ++i)
      if (orders_[i]->info.tag == tag && SamePath(orders_[i]->file->path, file)) return int(i) + 1;
    return 0;
  }

  // Opens a file and inserts its orders at position `at` (0-based; -1 appends).
  // Returns the number of its first order, which becomes active.
  int OpenFile(const std::filesystem::path& path, Format format, bool production, int at) {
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
        Prepare(*o, h.key_length);
        o->info.type = TypeCode(o->info);
        tag.set_filler(o->info.key_type == 'C' ? ' ' : '\0');
        opened.push_back(std::move(o));
      }
      f->cdx->DropCache();  // fillers were unknown while the directory was read
    }
    f->stale = f->WriterStopped();
    f->stamp = f->file().Stamp();
    size_t pos = at < 0 ? orders_.size() : std::min(size_t(at), orders_.size());
    int first = int(pos) + 1;
    size_t n = opened.size();
    orders_.insert(orders_.begin() + long(pos), std::make_move_iterator(opened.begin()),
                   std::make_move_iterator(opened.end()));
    files_.push_back(std::move(f));
    if (active_ >= first && at >= 0) active_ += int(n);
    active_ = n > 0 ? first : 0;
    nav_.valid = false;
    snapshot_generation_ = 0;
    return active_;
  }

  // Closes the file at `path` when it is open; returns the position its first
  // order had (-1 when it was not open).
  int CloseFile(const std::filesystem::path& path) {
    IndexFile* f = nullptr;
    for (auto& x : files_)
      if (SamePath(x->path, path)) f = x.get();
    if (!f) return -1;
    ReleaseChange(*f);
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
    nav_.valid = false;
    snapshot_generation_ = 0;
    return at;
  }

  // ---------------------------------------------------- logical walking
  void LFirst(Order& o, Cursor* c) { o.backwards() ? o.tree->Last(c) : o.tree->First(c); }
  void LLast(Order& o, Cursor* c) { o.backwards() ? o.tree->First(c) : o.tree->Last(c); }
  void LNext(Order& o, Cursor* c) { o.backwards() ? o.tree->Prev(c) : o.tree->Next(c); }
  void LPrev(Order& o, Cursor* c) { o.backwards() ? o.tree->Next(c) : o.tree->Prev(c); }

  // First entry in logical order whose key prefix is not before (after: is after) `prefix`.
  bool LSeek(Order& o, Cursor* c, std::string_view prefix, bool after) {
    if (!o.backwards()) return o.tree->SeekPrefix(c, prefix, after);
    if (o.tree->SeekPrefix(c, prefix, !after)) return o.tree->Prev(c);
    return o.tree->Last(c);
  }

  int LComparePrefix(const Order& o, std::string_view key, std::string_view prefix) const {
    int c = key.substr(0, prefix.size()).compare(prefix);
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return o.descending() ? -c : c;
  }

  bool Acceptable(Order& o, uint32_t recno, const std::string* key) {
    if (key && has_high_ && LComparePrefix(o, *key, scope_high_key_) > 0) return false;
    if (key && has_low_ && LComparePrefix(o, *key, scope_low_key_) < 0) return false;
    // An entry of record 0, or of a record the table does not have (after
    // reading its count again: another program may have appended), is damage
    // that passing over it would hide.
    if (recno == 0 || (recno > table_.RecCount() && recno > table_.RefreshRecCount()))
      throw EngineError(kErrIndexCorrupt, "Index file is damaged: a key of record " + std::to_string(recno) +
                                              (recno == 0 ? "" : ", past the end of the table"),
                        o.file->path.string());
    if (query_active_ && !query_.Get(recno)) return false;
    // Only SET DELETED and a filter expression need the record itself.
    if (!filter_ && !CurrentSettings().deleted) return true;
    return table_.Visible(recno);
  }

  uint32_t SkipForward(Order& o) {
    nav_order_ = active_;
    while (nav_.valid) {
      if (has_high_ && LComparePrefix(o, nav_.key, scope_high_key_) > 0) break;
      if (Acceptable(o, nav_.recno, &nav_.key)) return nav_.recno;
      LNext(o, &nav_);
    }
    nav_.valid = false;
    return 0;
  }

  uint32_t SkipBackward(Order& o) {
    nav_order_ = active_;
    while (nav_.valid) {
      if (has_low_ && LComparePrefix(o, nav_.key, scope_low_key_) < 0) break;
      if (Acceptable(o, nav_.recno, &nav_.key)) return nav_.recno;
      LPrev(o, &nav_);
    }
    nav_.valid = false;
    return 0;
  }

  // Puts the cursor on `recno`.  Returns true when the cursor already stands on
  // the answer of a step in that direction (the record is not in the order and
  // the cursor stands on its neighbour instead).
  bool PositionAt(Order& o, uint32_t recno, bool forward) {
    // The cursor still on that record finds its way back by itself after changes.
    if (nav_.valid && nav_.recno == recno && nav_order_ == active_) return false;
    nav_order_ = active_;
    std::string key;
    if (table_.source().RecNo() != recno && recno >= 1 && recno <= table_.RecCount()) table_.LoadRecord(recno);
    EvalKey(o, &key);
    bool found = o.tree->SeekEntry(&nav_, key, recno) && nav_.recno == recno && nav_.key == key;
    if (found) return false;
    // Not in the order: the cursor stands on the stored successor.
    bool stored_forward = forward != o.backwards();
    if (stored_forward) return true;
    if (!nav_.valid) {
      o.tree->Last(&nav_);
      return nav_.valid;
    }
    o.tree->Prev(&nav_);
    return true;
  }

  const std::vector<uint32_t>& Snapshot(Order& o) {
    uint64_t gen = o.tree->generation() * 1000003 + uint64_t(active_) * 2 + (o.flipped ? 1 : 0);
    if (snapshot_generation_ == gen) return snapshot_;
    FileLock lock(*this, *o.file, false);
    snapshot_.clear();
    position_.clear();
    Cursor c;
    for (LFirst(o, &c); c.valid; LNext(o, &c)) {
      position_[c.recno] = uint32_t(snapshot_.size());
      snapshot_.push_back(c.recno);
    }
    snapshot_generation_ = o.tree->generation() * 1000003 + uint64_t(active_) * 2 + (o.flipped ? 1 : 0);
    return snapshot_;
  }

  // The query optimiser over these orders (index/query_optimiser.h); it
  // reads keys under FileLock.
  QueryOptimiser Optimiser() {
    return QueryOptimiser(table_, orders_, query_exact_, [this](Order& o, const std::function<void()>& scan) {
      FileLock lock(*this, *o.file, false);
      scan();
    });
  }

  TableContext& table_;
  std::vector<std::unique_ptr<IndexFile>> files_;
  bool in_change_ = false;  // between BeginChange and EndChange
  std::vector<std::unique_ptr<Order>> orders_;
  int active_ = 0;
  Value scratch_;
  Cursor nav_;
  int nav_order_ = 0;
  int progress_base_ = 0, progress_span_ = 100;
  // scope
  bool has_low_ = false, has_high_ = false;
  std::string scope_low_, scope_high_, scope_low_key_, scope_high_key_;
  int scope_order_ = 0;
  // query and filter
  bool query_active_ = false;
  Bitmap query_;
  std::string query_text_;
  bool query_exact_ = false;
  std::unique_ptr<expr::Expression> filter_;
  std::string filter_text_;
  // order positions
  uint64_t snapshot_generation_ = 0;
  std::vector<uint32_t> snapshot_;
  std::unordered_map<uint32_t, uint32_t> position_;
};

}  // namespace

std::unique_ptr<OrderSet> OrderSet::Create(TableContext& table) { return std::make_unique<OrderSetImpl>(table); }

}  // namespace trv::index
