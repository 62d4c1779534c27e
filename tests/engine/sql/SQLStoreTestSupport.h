// A table-component test over a store's database (MEMORY, a plain or an encrypted file) with the
// SQL processor installed for query components, and statements run on that database.
#pragma once

#include <string>

#include "engine/access/VLMQuery.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "tests/engine/access/TableTestSupport.h"

namespace statement_test {

class SQLStoreTest : public table_test::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    VLMRegisterSQLProcessor();
    Database();
  }
  void TearDown() override {
    TableTest::TearDown();
    VLMSetSQLProcessorFactory(nullptr);
  }

  // Runs `text` on a query of the store's database.
  void Run(const std::string& text) {
    TVLMQuery query(nullptr);
    query.SetDatabaseName(GetParam().DatabaseName);
    query.SQL().SetText(text);
    query.ExecSQL();
  }
};

}  // namespace statement_test
