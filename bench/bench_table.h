// The benchmark table: NAME C20, AGE N3, AMT N12.2, BORN D, OK L, CITY C30,
// with deterministic values per record number, and a writer that builds the
// DBF file directly (no engine involved), so that any benchmark can make the
// 1,000,000-record table in well under a second whatever library it links.
//
//   bench::WriteBenchTable("/tmp/people.dbf", 1000000);
//   bench::BenchRecord r = bench::MakeRecord(42);  // what record 43 holds
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench {

constexpr uint32_t kBenchRecords = 1000000;

struct BenchField {
  const char* name;
  char type;
  int width;
  int decimals;
};
constexpr BenchField kBenchFields[] = {{"NAME", 'C', 20, 0}, {"AGE", 'N', 3, 0}, {"AMT", 'N', 12, 2},
                                       {"BORN", 'D', 8, 0},  {"OK", 'L', 1, 0},  {"CITY", 'C', 30, 0}};
constexpr int kBenchRecordSize = 1 + 20 + 3 + 12 + 8 + 1 + 30;

struct BenchRecord {
  char name[21];
  int age;        // 0..99
  double amt;     // -50000.00 .. 49999.99
  char born[9];   // YYYYMMDD, 1940..1999
  bool ok;
  char city[31];
};

inline uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The values of the record at 0-based position `i`.
inline BenchRecord MakeRecord(uint64_t i) {
  static const char* const kFirst[] = {"Ann", "Bob", "Carl", "Dora", "Eve", "Fritz", "Gina", "Hugo", "Ines", "Kai"};
  static const char* const kLast[] = {"Miller", "Ortiz", "Quinn", "Brown", "Lead", "Zimmer", "O'Neil", "van Dyke"};
  static const char* const kCities[] = {"Berlin", "Oslo", "Rome", "Paris", "Lisbon", "Vienna", "Madrid", "Prague"};
  uint64_t h = Mix(i);
  BenchRecord r;
  std::snprintf(r.name, sizeof r.name, "%s %s %u", kFirst[h % 10], kLast[(h >> 8) % 8], unsigned(i % 1000));
  r.age = int((h >> 16) % 100);
  r.amt = double(int64_t((h >> 24) % 10000000) - 5000000) / 100.0;
  std::snprintf(r.born, sizeof r.born, "%04u%02u%02u", unsigned(1940 + (h >> 40) % 60), unsigned(1 + (h >> 46) % 12),
                unsigned(1 + (h >> 50) % 28));
  r.ok = (h >> 56) & 1;
  std::snprintf(r.city, sizeof r.city, "%s", kCities[(h >> 58) % 8]);
  return r;
}

// Writes `count` records as a DBF file (signature 0x03, no memo) at `path`.
inline void WriteBenchTable(const std::string& path, uint32_t count) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  constexpr int kFields = sizeof kBenchFields / sizeof kBenchFields[0];
  unsigned char header[32 + 32 * kFields + 2] = {};
  header[0] = 0x03;
  header[1] = 126;
  header[2] = 1;
  header[3] = 1;
  for (int k = 0; k < 4; ++k) header[4 + k] = (unsigned char)(count >> (8 * k));
  uint16_t header_size = sizeof header, record_size = kBenchRecordSize;
  header[8] = (unsigned char)header_size;
  header[9] = (unsigned char)(header_size >> 8);
  header[10] = (unsigned char)record_size;
  header[11] = (unsigned char)(record_size >> 8);
  for (int k = 0; k < kFields; ++k) {
    unsigned char* d = header + 32 + 32 * k;
    std::memcpy(d, kBenchFields[k].name, std::strlen(kBenchFields[k].name));
    d[11] = (unsigned char)kBenchFields[k].type;
    d[16] = (unsigned char)kBenchFields[k].width;
    d[17] = (unsigned char)kBenchFields[k].decimals;
  }
  header[32 + 32 * kFields] = 0x0D;
  std::fwrite(header, 1, sizeof header, f);
  std::string chunk;
  chunk.reserve(kBenchRecordSize * 4096);
  char rec[kBenchRecordSize + 1];
  for (uint32_t i = 0; i < count; ++i) {
    BenchRecord r = MakeRecord(i);
    std::snprintf(rec, sizeof rec, " %-20s%3d%12.2f%s%c%-30s", r.name, r.age, r.amt, r.born, r.ok ? 'T' : 'F', r.city);
    chunk.append(rec, kBenchRecordSize);
    if (chunk.size() >= kBenchRecordSize * 4096u) {
      std::fwrite(chunk.data(), 1, chunk.size(), f);
      chunk.clear();
    }
  }
  chunk.push_back('\x1A');
  std::fwrite(chunk.data(), 1, chunk.size(), f);
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace bench
