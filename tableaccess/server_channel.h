// The request channel of a connection to a database server, as the table
// operations in server access (TServerEngine, zorvan_connection_engine.h)
// use it, and the open and read requests they exchange with the
// connection's callers.  TZorvanConnection (zorvan_connection.h) implements
// the channel.
#ifndef TABULIX_TABLEACCESS_SERVER_CHANNEL_H_
#define TABULIX_TABLEACCESS_SERVER_CHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataset/blob_stream.h"

namespace tableaccess {

// An index of a table opened on the server, as the open reply describes it.
struct TServerIndexDescription {
  std::string name, fields, source, expression;
  bool primary = false, unique = false, descending = false, case_insensitive = false, expression_index = false,
       non_maintained = false;
};

// The open request of a table in server access and the server's answer.
struct TServerUseRequest {
  std::string database_name, file_name, index_name, password, last_index_condition;
  int16_t open_mode = 0, driver = 2, commit_level = 1;
  bool turbo_read = false, oem_translate = false, environment_applied = false;
  int32_t epoch = 1980;
  int16_t date_format = 7, memo_block_size = 64;
  bool deleted = false, century = true, soft_seek = false, exact = false;
};

struct TServerUseReply {
  int16_t work_area = 0;
  int32_t record_count = 0;
  int16_t field_count = 0;
  int32_t record_size = 0;
  bool encrypted = false;
  int16_t current_order = 0;
  // Filled when the server described the table's indexes (error code 0).
  bool has_indexes = false;
  std::vector<TServerIndexDescription> indexes;
  int32_t error_code = 0;
  std::string error_text;
};

// One read step of a table's cursor on the server (0626 TraverseTable).
struct TServerTraverseRequest {
  bool at_beginning = false, at_end = false;
  int16_t eof_action = 1;      // TEOFAction
  int16_t get_mode = 0;        // 0 current, 1 next, 2 prior
  int16_t last_get_mode = 0;
  int32_t fetch_count = 50;
  int32_t recno = 0;           // the table's current record number
  int32_t record_size = 0;
};

struct TServerRow {
  uint8_t result = 0;  // 0 OK, 1 beginning, 2 end, 3 error
  int32_t recno = 0;
  int32_t logical_position = 0;
  std::string record;
};

class TServerChannel {
 public:
  virtual ~TServerChannel() = default;
  // Whether the connection is open, and whether it was lost (reports then stop).
  virtual bool ChannelActive() const = 0;
  virtual bool ChannelLost() const = 0;
  // A text request; the reply text ("" when none).  An error reply is
  // reported under `error_context` unless that is empty.
  virtual std::string Transmit(int code, const std::string& payload, bool expect_reply,
                               const std::string& error_context) = 0;
  // A text request whose reply is a stream (at position 0), or nullptr.
  virtual db::TMemoryStream* StreamReceive(int code, const std::string& payload,
                                           const std::string& error_context) = 0;
  // Sends the request stream as `code`; the payload bytes sent.
  virtual int64_t ClientStreamSend(int code) = 0;
  // Sends one frame as it is (a stop frame while a walk runs).
  virtual void SendFrame(int code, const char* payload, size_t size) = 0;
  virtual db::TMemoryStream& RequestStream() = 0;
  virtual db::TMemoryStream& ReplyStream() = 0;
  // The frame type of the last reply (the request's code, or an error reply).
  virtual int ReplyType() const = 0;
  virtual void ReportError(const std::string& context, const std::string& message) = 0;
  virtual bool FileExists(const std::string& database, const std::string& file) = 0;
  virtual const std::string& DatabaseName() const = 0;
  // The work area last selected on the server (0: none known).
  virtual int16_t SelectedArea() const = 0;
  virtual void SetSelectedArea(int16_t area) = 0;
  // Called with the position of every progress frame until reset (nullptr).
  virtual void WatchProgress(std::function<void(int32_t position)> watch) = 0;
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_SERVER_CHANNEL_H_
