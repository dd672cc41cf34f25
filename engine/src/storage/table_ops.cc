#include "storage/table_ops.h"

#include "common/error.h"

namespace trv::storage {

namespace {
[[noreturn]] void Later(const char* what) { throw EngineError(kErrNotSupported, std::string(what) + " is not supported yet"); }
}  // namespace

void CopyStructure(WorkArea&, const std::filesystem::path&) { Later("CopyStructure"); }
void CopyStructureExtended(WorkArea&, const std::filesystem::path&) { Later("CopyStructureExtended"); }
int16_t CreateFrom(Session&, const std::filesystem::path&, std::string_view, const std::filesystem::path&, int) { Later("CreateFrom"); }
void CopyFile(WorkArea&, const std::filesystem::path&) { Later("CopyFile"); }
void CopyFileText(WorkArea&, const std::filesystem::path&, int) { Later("CopyFileText"); }
void AppendFrom(WorkArea&, const std::filesystem::path&, int, const std::string&) { Later("AppendFrom"); }
void Pack(WorkArea&) { Later("Pack"); }
void Encrypt(WorkArea&) { Later("DbfEncrypt"); }
void Decrypt(WorkArea&) { Later("DbfDecrypt"); }

}  // namespace trv::storage
