// The abstract engine session (TVLMBaseSession) with its per-session named values, the abstract
// SQL statement processor (TVLMSQLProcessor) and the session component's handle token
// (TVLMSessionComponentManager).
//
// A session is what a database component holds to reach one database: its names, its session
// ID, its encryption settings, transaction control and the per-session values of sequences.
// Its only implementation is the local session. The 25 virtual operations are listed in slot
// order; in this class they raise EAbstractError (AbstractErrorProc, platform/SysUtils.h),
// except CreateDatabase, DeleteDatabase and RenameDatabase, which raise EVLMException 10888,
// 10889 and 10890 "Error - operation is not supported", and ReceiveData, OnDisconnect and
// RemoveAllLocks, which do nothing.
//
// Secrets: the session's encryption settings (CryptoInfo) and connection parameters
// (ConnectionParams) hold passwords and key material. When the session is destroyed every
// character of both passwords is overwritten with zero bytes before the strings are released,
// and both records are zero-filled.
//
// Destruction: a subclass's destructor calls CloseSession() first, which disconnects the session
// through the subclass's SetConnected(false) (the base destructor can no longer reach the
// subclass's slots); the base destructor then wipes the secrets and frees the named objects.
//
// Threads: a session is used by one thread at a time; the process-wide lists that sessions
// share take their own locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/VLMSequences.h"
#include "engine/core/VLMShortString.h"
#include "engine/foundation/VLMLexerParams.h"
#include "engine/foundation/VLMRecords.h"
#include "platform/StringList.h"

class TVLMCursor;
class TDataSet;  // the class library's dataset: the query component owning a processor

// The session component's handle: an object whose identity alone stands for an active session.
class TVLMSessionComponentManager {};

// A value that a session keeps under a name. Names are compared exactly (case-sensitively).
class TVLMSessionNamedObject {
 public:
  explicit TVLMSessionNamedObject(std::string_view Name) : Name(Name) {}
  virtual ~TVLMSessionNamedObject() = default;
  TVLMSessionNamedObject(const TVLMSessionNamedObject&) = delete;
  TVLMSessionNamedObject& operator=(const TVLMSessionNamedObject&) = delete;

  std::string Name;
};

// The last value that the session obtained from the sequence called Name.
class TVLMSessionNamedObjectSequenceValue : public TVLMSessionNamedObject {
 public:
  TVLMSessionNamedObjectSequenceValue(std::string_view Name, int64_t Value)
      : TVLMSessionNamedObject(Name), Value(Value) {}

  int64_t Value;
};

// Further connection parameters of a session; the local session defines what else it keeps
// here. Zero after construction.
struct TVLMSessionConnectionParams {
  std::string Password;

  // Overwrites the password's characters with zero bytes (the string keeps its length).
  void WipePassword() noexcept;
  // WipePassword, then releases the password.
  void Clear() noexcept;
};

class TVLMBaseSession : public TVLMSessionSequenceValues {
 public:
  // Not connected: SessionID -1, no named objects, every setting zero or empty.
  TVLMBaseSession() = default;
  // Wipes the secrets (header comment), calls OnSecretsWiped when set, then releases the
  // passwords and frees the named objects. Never throws.
  virtual ~TVLMBaseSession();
  TVLMBaseSession(const TVLMBaseSession&) = delete;
  TVLMBaseSession& operator=(const TVLMBaseSession&) = delete;

  // ---- Virtual operations, in slot order --------------------------------------------------
  virtual bool GetConnected();
  virtual void SetConnected(bool Value);
  virtual void CreateDatabase();                            // 10888 here
  virtual void DeleteDatabase();                            // 10889 here
  virtual void RenameDatabase(const std::string& NewName);  // 10890 here
  virtual void FlushFileBuffers();
  virtual double GetFormatVersion();
  virtual int32_t GetTotalPageCount();
  virtual int32_t GetFreePageCount();
  virtual bool IsDatabaseEncrypted();
  virtual bool IsDatabaseEncryptedByPassword();
  virtual bool IsCryptoParamsValid();
  virtual bool GetDatabaseExists();
  // Fills List with the names of the database's tables.
  virtual void GetTablesList(TStringList& List);
  virtual bool TableExists(const std::string& Name);
  virtual void MakeExeDatabase(const std::string& FileName1, const std::string& FileName2);
  virtual void RemoveDatabaseFromExe();
  virtual bool IsVellumarkDatabaseFile();
  virtual bool GetInTransaction();
  virtual void StartTransaction();
  virtual void Commit(bool Flush);
  virtual void Rollback();
  virtual void ReceiveData(uint8_t* Data, int32_t Size);  // does nothing here
  virtual void OnDisconnect();                            // does nothing here
  virtual void RemoveAllLocks();                          // does nothing here

  // ---- Named objects ----------------------------------------------------------------------
  // The first named object whose name equals Name exactly (case-sensitive), or nil. The session
  // keeps ownership.
  TVLMSessionNamedObject* GetNamedObject(std::string_view Name) const;
  // The value of the named object Name becomes Value; when there is none, a new
  // TVLMSessionNamedObjectSequenceValue (Name, Value) is appended. Name is a short string (at
  // most 255 characters kept). Failure: EInvalidCast when an object of that name is not a
  // sequence value (nothing changes then).
  void SetSequenceValue(const TVLMShortString& Name, int64_t Value);
  // The per-session values of sequences, for the sequence manager: the named sequence values
  // above, by exact name.
  // Name's first 255 characters name the object, as a short string of Name would (no copy is
  // made: the sequence manager sets a value at every row it draws).
  void SetSequenceValue(const std::string& Name, int64_t Value) override;
  void SetSequenceValue(const char* Name, int64_t Value) {
    SetSequenceValue(TVLMShortString(Name), Value);
  }
  bool GetSequenceValue(const std::string& Name, int64_t& Value) const override;
  int32_t NamedObjectCount() const { return static_cast<int32_t>(FNamedObjects.size()); }

  // ---- Settings ---------------------------------------------------------------------------
  std::string DatabaseName;
  std::string DatabaseFileName;
  int32_t SessionID = -1;  // the session's ID in its database; -1 = not connected
  bool ReadOnly = false;
  bool Exclusive = false;
  // The disk storage's settings of a connection (in and out: the engine writes back what the
  // database file holds), and the lock retry settings; zero until the session is set up.
  TVLMOptions Settings{0, 0, 0, 0};
  TVLMLockParams LockParams{0, 0};
  TVLMCryptoInfo CryptoInfo;
  TVLMSessionConnectionParams ConnectionParams;

  // Called by the destructor once both passwords have been overwritten and both records
  // zero-filled, before anything is released; lets a test see what the session leaves behind.
  // Must not throw (an exception is swallowed).
  std::function<void(const TVLMBaseSession&)> OnSecretsWiped;

 protected:
  // For the destructor of a subclass: SetConnected(false) when GetConnected() answers true; any
  // exception is swallowed (a destructor never throws).
  void CloseSession() noexcept;

 private:
  void WipeSecrets() noexcept;
  // SetSequenceValue of a name already cut to a short string's length.
  void SetShortSequenceValue(std::string_view Name, int64_t Value);

  std::vector<std::unique_ptr<TVLMSessionNamedObject>> FNamedObjects;
};

// The abstract SQL statement processor that a query component owns; the SQL processor's local
// processor implements it.
class TVLMSQLProcessor {
 public:
  // Stores Dataset (not owned; may be nil) and creates an empty parameter list. The SQL text is
  // empty and RowsAffected 0.
  explicit TVLMSQLProcessor(TDataSet* Dataset);
  // Frees the parameter list.
  virtual ~TVLMSQLProcessor();
  TVLMSQLProcessor(const TVLMSQLProcessor&) = delete;
  TVLMSQLProcessor& operator=(const TVLMSQLProcessor&) = delete;

  // Stores the zero-terminated SQL as the SQL text (nil: empty); nothing is parsed.
  void PrepareStatement(const char* SQL);
  // Runs the SQL text and returns its result cursor, nil when it has none; who owns the cursor
  // is the implementation's contract. Base version: RowsAffected := 0, ReadOnly := false, and
  // nil.
  virtual TVLMCursor* OpenQuery();
  // Calls OpenQuery and returns what it returned.
  TVLMCursor* ExecuteQuery();

  TDataSet* GetDataset() const { return FDataset; }
  const std::string& GetSQL() const { return FSQL; }
  TVLMSQLParams& Params() { return *FParams; }

  bool ReadOnly = false;     // out: the last result may not be edited
  bool RequestLive = false;  // in: the query asks for an editable result
  bool InMemory = false;     // in: set by the query component
  int64_t RowsAffected = 0;  // rows changed or produced by the last OpenQuery

 private:
  TDataSet* FDataset;
  std::string FSQL;
  std::unique_ptr<TVLMSQLParams> FParams;
};
