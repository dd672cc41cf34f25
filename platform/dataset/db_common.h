// Shared vocabulary of the data-access framework: dataset states, field types,
// the record-fetch protocol's modes and results, bookmark flags, data events and
// the framework's error class.
#ifndef TABULIX_DATASET_DB_COMMON_H_
#define TABULIX_DATASET_DB_COMMON_H_

#include <cstdint>
#include <string>

#include "rtl/exceptions.h"

namespace db {

// What a dataset is doing.  Write states (dsEdit, dsInsert, dsSetKey) accept
// field changes; the temporary states (dsCalcFields, dsFilter, dsNewValue,
// dsOldValue, dsCurValue, dsInternalCalc) are entered while a field value is
// computed or a record is offered to a filter, and left again at once.
enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftDate,
  ftTime,
  ftDateTime,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftLargeint
};

// Name of a field type as used in messages ("String", "Integer", ...).
const char* FieldTypeName(TFieldType type);

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

// The record-fetch protocol: GetRecord(buffer, mode) fills a buffer with the
// record after, before or at the cursor and answers how it went.
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

// Where a buffered record stands: on a real record, before the first, after
// the last, or freshly inserted.
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

// A bookmark: the opaque bytes a dataset hands out to come back to a record.
using TBookmark = std::string;

// Record buffers are raw byte blocks whose layout belongs to the dataset class.
using TRecordBuffer = char*;

enum TResyncModeFlag { rmExact = 1, rmCenter = 2 };
using TResyncMode = unsigned;

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// What an error handler (OnPostError, ...) decides: fail (re-raise), abort
// (silently stop) or retry the operation.
enum TDataAction { daFail, daAbort, daRetry };

// Notifications a dataset sends to its data sources and links.
enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  deFocusControl,
  deDisabledStateChange
};

// Errors of the framework and of datasets built on it.
class EDatabaseError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// The silent exception: it stops an operation without a message (an error
// handler answered daAbort, or an event handler called Abort()).
class EAbort : public rtl::Exception {
 public:
  EAbort() : rtl::Exception("Operation aborted") {}
};

// Raises EDatabaseError with the message.
[[noreturn]] void DatabaseError(const std::string& message);
// Raises EAbort.
[[noreturn]] void Abort();

}  // namespace db

#endif  // TABULIX_DATASET_DB_COMMON_H_
