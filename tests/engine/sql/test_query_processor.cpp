// The SQL processor registered as the query component's processor: a query's text reaches the
// statement dispatcher, whose statements read the query's names and flags.
#include <gtest/gtest.h>

#include <memory>

#include "engine/access/VLMMain.h"
#include "engine/access/VLMQuery.h"
#include "engine/foundation/VLMException.h"
#include "engine/sql/VLMQueryProcessor.h"
#include "engine/sql/VLMSQLProcessor.h"

namespace query_processor_test {

class QueryProcessor : public ::testing::Test {
 protected:
  void SetUp() override { VLMRegisterSQLProcessor(); }
  void TearDown() override { VLMSetSQLProcessorFactory(nullptr); }
  TVLMMainScope FAccess;
};

// The processor made for a query is the local one, and its statements read the query's
// settings as they are when asked.
TEST_F(QueryProcessor, StatementsReadTheQuerysSettings) {
  TVLMQuery query(nullptr);
  query.SetDatabaseName("MEMORY");
  query.SetSessionName("Default");
  std::unique_ptr<TVLMSQLProcessor> processor = VLMCreateSQLProcessor(query);
  auto* local = dynamic_cast<TVLMLocalSQLProcessor*>(processor.get());
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->GetDataset(), &query);
  const TVLMSQLStatementOwner* owner = local->StatementOwner();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->GetDatabaseName(), "MEMORY");
  EXPECT_EQ(owner->GetSessionName(), "Default");
  EXPECT_TRUE(owner->GetInMemory());
  EXPECT_FALSE(owner->GetRequestLive());
  query.SetRequestLive(true);
  EXPECT_TRUE(owner->GetRequestLive());
}

// A query's text runs through the dispatcher: its errors come back with their codes and
// positions, and the query holds nothing afterwards.
TEST_F(QueryProcessor, TheDispatcherRunsTheQuerysText) {
  TVLMQuery query(nullptr);
  query.SetDatabaseName("MEMORY");
  query.SQL().Add("-- the plan");
  query.SQL().Add("  FOO :P");
  query.ParamByName("P")->SetAsInteger(1);
  try {
    query.ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const EVLMException& e) {
    EXPECT_EQ(e.NativeError, 30154) << e.Message();
    EXPECT_NE(e.Message().find("line 2, column 3"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.DBFlags(), 0);
}

}  // namespace query_processor_test
