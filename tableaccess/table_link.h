// What the components a table works through ask of the tables, without
// knowing the table class: the connection (zorvan_connection.h) closes the
// tables that use it before it goes, the environment (zorvan_env.h) reads
// the open tables again after its settings changed.  TZorvanTable
// (zorvan_table.h) implements it.
#ifndef TABULIX_TABLEACCESS_TABLE_LINK_H_
#define TABULIX_TABLEACCESS_TABLE_LINK_H_

namespace tableaccess {

class TZorvanConnection;

class TZorvanTableLink {
 public:
  virtual ~TZorvanTableLink() = default;
  // The connection the table works through (nullptr: none).
  virtual TZorvanConnection* LinkedConnection() const = 0;
  // Closes the table (its connection is about to go).
  virtual void CloseForConnection() = 0;
  // Reads the records of an open table again.
  virtual void RefreshWhenOpen() = 0;
};

}  // namespace tableaccess

#endif  // TABULIX_TABLEACCESS_TABLE_LINK_H_
