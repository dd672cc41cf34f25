/*
 * Holds a table in memory and stands in for a work area. The constructor copies the table and any
 * extra files into the folder, reads every record and only then creates the OrderSet over this
 * object. Replace and SetDeleted bracket each change with BeforeWrite and AfterWrite so the orders
 * see both the old and the new record. Append fills a blank record before AfterAppend. current_ is
 * the shared record pointer: changes, Visible and Walk set it, and RecordBuffer reads it.
 */
#include "fake_table.h"

#include "common/settings.h"

namespace trv::index::testing {

FakeTable::FakeTable(const std::filesystem::path& dir, const std::string& dbf_name, int driver,
                     const std::vector<std::string>& extra)
    : driver_(driver) {
  path_ = dir / dbf_name;
  // A second table on the same folder (another process) uses the files that are there.
  if (!std::filesystem::exists(path_)) std::filesystem::copy_file(FixturePath(dbf_name), path_);
  for (const auto& e : extra) {
    // An extra file already in the folder is kept as it is, so a second table on the folder sees
    // what the first one wrote.
    if (std::filesystem::exists(dir / e)) continue;
    std::filesystem::copy_file(FixturePath(e), dir / e);
    // The copy gets owner write permission so that tests can change it even when the fixture
    // itself is read-only.
    std::filesystem::permissions(dir / e, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
  dbf_ = ReadDbf(path_);
  // The blank record is spaces, so its deletion flag reads as not deleted; it is one byte long
  // when the table has no records.
  blank_.assign(dbf_.records.empty() ? 1 : dbf_.records[0].size(), ' ');
  orders_ = OrderSet::Create(*this);
}

const char* FakeTable::RecordBuffer() const {
  // Record 0, or a number past the last record, reads as the blank record.
  if (current_ < 1 || current_ > dbf_.records.size()) return blank_.data();
  return dbf_.records[current_ - 1].data();
}

bool FakeTable::Visible(uint32_t recno) {
  current_ = recno;  // as the work area does, Visible moves to the record
  // With SET DELETED on, a '*' flag hides the record before the filter is asked.
  if (CurrentSettings().deleted && dbf_.records.at(recno - 1)[0] == '*') return false;
  return orders_->PassesFilter(recno);
}

bool FakeTable::ResolveField(std::string_view alias, std::string_view name, FieldBinding* out) {
  if (!alias.empty()) return false;
  for (size_t i = 0; i < dbf_.fields.size(); ++i) {
    const DbfField& f = dbf_.fields[i];
    if (f.name == name) {
      out->source = this;
      out->field_index = int16_t(i);
      out->type = f.type;
      out->offset = uint16_t(f.offset);
      out->width = uint16_t(f.width);
      out->decimals = uint16_t(f.decimals);
      return true;
    }
  }
  return false;
}

void FakeTable::Replace(uint32_t recno, const std::string& field, const std::string& raw) {
  const DbfField& f = dbf_.field(field);
  current_ = recno;
  // BeforeWrite runs while the old bytes are still in place and AfterWrite runs once the new ones
  // are in; the orders need both moments.
  orders_->BeforeWrite(recno);
  std::string value = raw;
  // The value is padded with spaces or cut to the field width, so "AB" in a field of width 5
  // becomes "AB   ".
  value.resize(size_t(f.width), ' ');
  dbf_.records[recno - 1].replace(size_t(f.offset), size_t(f.width), value);
  orders_->AfterWrite(recno);
}

void FakeTable::SetDeleted(uint32_t recno, bool deleted) {
  current_ = recno;
  orders_->BeforeWrite(recno);
  dbf_.records[recno - 1][0] = deleted ? '*' : ' ';
  orders_->AfterWrite(recno);
}

uint32_t FakeTable::Append(const std::vector<std::pair<std::string, std::string>>& fields) {
  dbf_.records.push_back(blank_);
  current_ = uint32_t(dbf_.records.size());
  for (auto& [name, raw] : fields) {
    const DbfField& f = dbf_.field(name);
    std::string value = raw;
    value.resize(size_t(f.width), ' ');
    dbf_.records.back().replace(size_t(f.offset), size_t(f.width), value);
  }
  // AfterAppend is called only once every field is filled; there is no BeforeWrite because there
  // is no old record.
  orders_->AfterAppend(current_);
  return current_;
}

std::vector<uint32_t> FakeTable::Walk(bool backwards) {
  std::vector<uint32_t> out;
  for (uint32_t r = backwards ? orders_->Last() : orders_->First(); r != 0;
       r = backwards ? orders_->Prev(r) : orders_->Next(r)) {
    current_ = r;
    out.push_back(r);
    // The walk gives up after 10 × records + 10 steps, for example 60 steps for 5 records.
    if (out.size() > 10 * dbf_.records.size() + 10) break;  // a loop would be a failure
  }
  return out;
}

}  // namespace trv::index::testing
