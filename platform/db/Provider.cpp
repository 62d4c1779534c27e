/*
 * Default statement execution for datasets that run no statements: it raises a database error
 * instead.
 */
#include "platform/db/Provider.h"

#include "platform/db/DBError.h"

int32_t TProviderSupport::PSExecuteStatement(const std::string& /*SQL*/, const TParams* /*Params*/,
                                             std::unique_ptr<TDataSet>* /*ResultSet*/) {
  DatabaseError("Provider: statements are not supported");
}
