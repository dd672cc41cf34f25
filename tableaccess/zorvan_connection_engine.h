// TServerEngine: the table operations of tables in server access, one server
// command each (the engine backend of a TZorvanConnection).  Payloads use
// the fixed-width encodings of server_wire.h; a text longer than its field is
// refused with a report, never sent whole or cut.
//
// Moving to a record that the last read-ahead batch holds is deferred: the
// server stands on the batch's last row, and the dataset moves through the
// batch record by record without asking the server.  The Go is sent before
// the next request that depends on the position (every request except the
// next read-ahead, which positions itself).
#ifndef TABULIX_TABLEACCESS_ZORVAN_CONNECTION_ENGINE_H_
#define TABULIX_TABLEACCESS_ZORVAN_CONNECTION_ENGINE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tableaccess/engine_backend.h"
#include "tableaccess/server_channel.h"

namespace tableaccess {

class TServerEngine : public TEngineBackend {
 public:
  explicit TServerEngine(TServerChannel& channel) : c_(channel) {}

#define TRV_SERVER_OVERRIDE(result, name, params, args) result name params override;
  TRV_BACKEND_VALUE_CALLS(TRV_SERVER_OVERRIDE)
  TRV_BACKEND_VOID_CALLS(TRV_SERVER_OVERRIDE)
#undef TRV_SERVER_OVERRIDE
  int32_t Go(int32_t recno) override;
  std::string GetMemo(const char* name) override;
  bool FileExists(const std::string& database, const std::string& file) override;
  void PositionOn(int32_t recno) override { Go(recno); }
  // The walk runs in the server's engine, one request and its reply; the
  // server's progress frames reach the gauge, and a nonzero answer sends the
  // frame that stops the walk.
  bool Calculate(const char* expression, int16_t scope, int32_t scope_value, const char* for_condition,
                 const char* while_condition, TQ_GAUGE_FUNC gauge, void* user_data, TQ_CALC_RESULT& result,
                 std::string& error) override;
  bool IsServer() const override { return true; }

  TServerUseReply Use(const TServerUseRequest& request);
  int32_t TraverseTable(const TServerTraverseRequest& request, std::vector<TServerRow>& rows);
  std::string GetStructure();

  // Forgets what the connection knew of the server's state (new session).
  void Reset();
  // Called before every request is sent.
  void BeforeRequest(int code);

 private:
  // A text request with a reply; nullopt when none came (reported unless
  // `report` is false).
  std::optional<std::string> Ask(int code, const std::string& payload, const char* name, bool report = true);
  // A text request without a reply.
  void Tell(int code, const std::string& payload);
  // A stream request (the request stream holds `payload`) without a reply.
  void TellStream(int code, const std::string& payload);
  std::optional<std::string> AskStream(int code, const std::string& payload, const char* name, bool report = true);

  int32_t AskHex(int code, const std::string& payload, const char* name, bool trim, bool report = true);
  int32_t AskDec(int code, const std::string& payload, const char* name, bool trim, bool report = true);
  double AskFloat(int code, const std::string& payload, const char* name);
  // "Y?": true exactly when the reply is "Y"; nullopt without a reply.
  std::optional<bool> AskYes(int code, const std::string& payload, const char* name, bool report = true);
  int16_t Truth(std::optional<bool> value, bool failure = false) const {
    return value.value_or(failure) ? -1 : 0;
  }
  // A text padded to its field; reports and returns nullopt when too long.
  std::optional<std::string> Pad(const char* text, size_t width, const char* name);
  void Fail(const char* name, const std::string& message);
  // The record size of the selected table (from the open reply or asked).
  int32_t SelectedRecordSize();
  bool SelectedIsKnown() const { return c_.SelectedArea() > 0; }
  void ForgetSelection() { c_.SetSelectedArea(0); }

  TServerChannel& c_;
  // Deferred positioning.
  int32_t pending_go_ = 0;
  int16_t batch_area_ = 0;
  std::unordered_map<int32_t, int32_t> batch_positions_;  // record number -> logical position
  int32_t current_recno_ = 0;
  // What guards the caller's buffers: record sizes by work area, the last
  // blob length and lock count the server reported.
  std::map<int16_t, int32_t> record_sizes_;
  int32_t last_blob_length_ = -1;
  int32_t last_lock_count_ = 0;
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_ZORVAN_CONNECTION_ENGINE_H_
