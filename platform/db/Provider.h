// TProviderSupport: what a data provider (something that reads a dataset into packets and
// applies changes back) asks of a dataset, as one small interface that datasets implement. It
// covers statements with parameters and a result set, transactions, the table name, the
// default order, the parameters and the key fields, and the application of one changed
// record. The defaults describe a dataset that offers none of it: not SQL-based, no
// transactions, no table, no order, no parameters, no key fields, no statements
// (PSExecuteStatement raises the database error "Provider: statements are not supported"),
// no record applied (PSUpdateRecord false).
//
// Ownership: a result set handed back by PSExecuteStatement belongs to the caller; the
// parameter list of PSGetParams stays the dataset's.
// Threads: the thread that uses the dataset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/Params.h"

class TDataSet;

// The kind of change a provider applies, and what an update handler made of it.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
// A dataset's handler for one changed record (Delta holds it): it sets UpdateAction.
using TUpdateRecordEvent =
    std::function<void(TDataSet& DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// The order a provider reads a dataset in: ";"-separated field names, and those of them that
// sort descending. Empty Fields: no order.
struct TProviderOrder {
  std::string Fields;
  std::string DescFields;
};

class TProviderSupport {
 public:
  virtual ~TProviderSupport() = default;

  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }
  // The text put on both sides of a name the provider writes into a statement.
  virtual std::string PSGetQuoteChar() { return "\""; }

  // Transactions of the dataset's database.
  virtual bool PSInTransaction() { return false; }
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool /*Commit*/) {}

  // Runs SQL with Params (nil: none); the rows it affected. With ResultSet non-nil the dataset
  // that ran the statement is handed over there.
  virtual int32_t PSExecuteStatement(const std::string& SQL, const TParams* Params,
                                     std::unique_ptr<TDataSet>* ResultSet);
  // Runs the dataset's own command.
  virtual void PSExecute() {}
  virtual std::string PSGetTableName() { return ""; }
  virtual TProviderOrder PSGetDefaultOrder() { return {}; }
  // ";"-separated names of the fields that identify a record.
  virtual std::string PSGetKeyFields() { return ""; }
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(const TParams& /*Params*/) {}
  virtual void PSSetCommandText(const std::string& /*Text*/) {}
  // Applies one changed record of Delta itself; true when it did (the provider then does not).
  virtual bool PSUpdateRecord(TUpdateKind /*UpdateKind*/, TDataSet& /*Delta*/) { return false; }
  // Forgets what the provider read so far (the dataset starts again from its first record).
  virtual void PSReset() {}
};
