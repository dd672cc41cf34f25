// Helpers of the widget tests: a scratch folder with copies of the reference
// tables, a generated numbered table of any size, raw reads of DBF records,
// the reference CSV rows, and a fixture that loads the engine and opens
// tables through TZorvanTable.
#ifndef TABULIX_WIDGETS_TESTS_WIDGET_FIXTURE_H_
#define TABULIX_WIDGETS_TESTS_WIDGET_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtl/format_settings.h"
#include "tableaccess/engine_backend.h"
#include "tableaccess/trv60_binding.h"
#include "tableaccess/zorvan_table.h"
#include "widgets/prompts.h"
#include "widgets/tests/next_modal.h"

namespace widgets::testing {

namespace fs = std::filesystem;

inline std::string FixtureDir() {
  const char* env = std::getenv("TABULIX_FIXTURES_DIR");
  return env != nullptr ? env : TABULIX_FIXTURES_DIR;
}

class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("tabulix-widgets-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Path() const { return path_.string() + "/"; }
  void CopyFixture(const std::string& stem) {
    for (const auto& entry : fs::directory_iterator(FixtureDir())) {
      std::string name = entry.path().filename().string();
      if (name.rfind(stem + ".", 0) == 0 ||
          (stem == "CUSTNTX" && name.rfind("CN", 0) == 0 && entry.path().extension() == ".ntx")) {
        fs::copy_file(entry.path(), path_ / name, fs::copy_options::overwrite_existing);
        fs::permissions(path_ / name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
      }
    }
  }

 private:
  fs::path path_;
};

// A table of `count` records: ID N(8) = record number, NAME C(20) = "Name"
// and eight digits counting down from `count` (so NAME order is the reverse
// of natural order), ACTIVE L (odd records true), BORN D.
inline void WriteNumberedTable(const std::string& path, uint32_t count) {
  struct Field {
    const char* name;
    char type;
    int width;
  } fields[] = {{"ID", 'N', 8}, {"NAME", 'C', 20}, {"ACTIVE", 'L', 1}, {"BORN", 'D', 8}};
  const int kFields = 4, kRecord = 1 + 8 + 20 + 1 + 8;
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  unsigned char header[32 + 32 * kFields + 1] = {};
  header[0] = 0x03;
  header[1] = 126;
  header[2] = 1;
  header[3] = 1;
  std::memcpy(header + 4, &count, 4);
  uint16_t header_size = sizeof header, record_size = kRecord;
  std::memcpy(header + 8, &header_size, 2);
  std::memcpy(header + 10, &record_size, 2);
  for (int k = 0; k < kFields; ++k) {
    unsigned char* d = header + 32 + 32 * k;
    std::memcpy(d, fields[k].name, std::strlen(fields[k].name));
    d[11] = static_cast<unsigned char>(fields[k].type);
    d[16] = static_cast<unsigned char>(fields[k].width);
  }
  header[32 + 32 * kFields] = 0x0D;
  std::fwrite(header, 1, sizeof header, f);
  std::string chunk;
  char rec[kRecord + 1];
  for (uint32_t i = 1; i <= count; ++i) {
    std::snprintf(rec, sizeof rec, " %8uName%08u        %c%04u%02u%02u", i, count - i + 1, i % 2 ? 'T' : 'F',
                  1950 + i % 50, 1 + i % 12, 1 + i % 28);
    chunk.append(rec, kRecord);
    if (chunk.size() > (1u << 20)) {
      std::fwrite(chunk.data(), 1, chunk.size(), f);
      chunk.clear();
    }
  }
  chunk.push_back('\x1A');
  std::fwrite(chunk.data(), 1, chunk.size(), f);
  std::fclose(f);
}

// The raw bytes of record `recno` (from 1), deletion flag first.
inline std::string RawRecord(const std::string& dbf, int recno) {
  std::ifstream in(dbf, std::ios::binary);
  char header[12];
  in.read(header, 12);
  uint16_t header_len = 0, record_len = 0;
  std::memcpy(&header_len, header + 8, 2);
  std::memcpy(&record_len, header + 10, 2);
  std::string rec(record_len, '\0');
  in.seekg(header_len + static_cast<std::streamoff>(recno - 1) * record_len);
  in.read(rec.data(), record_len);
  return rec;
}

// The record numbers of a reference order file.
inline std::vector<int> ReadOrder(const std::string& file) {
  std::ifstream in(FixtureDir() + "/" + file);
  std::vector<int> order;
  for (int n; in >> n;) order.push_back(n);
  return order;
}

// Every test: the engine loaded, process formats at their defaults, deleted
// records shown, a scratch folder, and prompts answered without a box (errors
// collected, questions answered by `answer_`).
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::FormatSettings() = rtl::TFormatSettings();
    ASSERT_TRUE(tableaccess::EnsureEngineLoaded());
    tableaccess::LocalEngine().SetDeleted(0);
    SetErrorHandler([this](QWidget*, const QString& message) { errors_.push_back(message); });
    SetConfirmHandler([this](QWidget*, const QString& question) {
      questions_.push_back(question);
      return answer_;
    });
  }
  void TearDown() override {
    SetErrorHandler({});
    SetConfirmHandler({});
  }

  std::unique_ptr<tableaccess::TZorvanTable> Open(const std::string& table_name, tableaccess::TZorvanTableType type,
                                                 const std::string& index = "") {
    auto t = std::make_unique<tableaccess::TZorvanTable>();
    t->SetDatabaseName(dir_.Path());
    t->SetTableName(table_name);
    t->SetTableType(type);
    if (!index.empty()) {
      if (type == tableaccess::ttTQNTX) t->SetExtraIndexes({index});
      else t->SetIndexName(index);
    }
    t->Open();
    return t;
  }

  ScratchDir dir_;
  std::vector<QString> errors_;
  std::vector<QString> questions_;
  bool answer_ = true;
};

// Types `text` into `widget` character by character (also characters no
// key of QTest's table has).
inline void TypeText(QWidget* widget, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &release);
  }
}

}  // namespace widgets::testing

#endif  // TABULIX_WIDGETS_TESTS_WIDGET_FIXTURE_H_
