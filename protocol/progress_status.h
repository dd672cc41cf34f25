// The phases of a long operation as progress events report them: the client
// socket's transfer progress and the server's progress frames.
#ifndef TABULIX_PROTOCOL_PROGRESS_STATUS_H_
#define TABULIX_PROTOCOL_PROGRESS_STATUS_H_

namespace tableaccess {

enum TxProgressStatus { psStart, psProgress, psEnd };

}  // namespace tableaccess

#endif  // TABULIX_PROTOCOL_PROGRESS_STATUS_H_
