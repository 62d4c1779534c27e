/*
 * Applies the file's options and lock retries and then its crypto settings with a given password
 * to a database component; ApplyDataFileSettings does both with the program's password.
 * DataFilePath builds the file's location.
 */
#include "app/datafile/DataFileSettings.h"

#include "app/password/DataFilePassword.h"
#include "engine/access/VLMDatabase.h"

namespace data_file {

std::string DataFilePath(const std::string& commonAppData) {
  std::string folder = commonAppData;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  return folder + kCompanyFolder + '/' + kProductFolder + '/' + kFileName;
}

void ApplyDataFileOptions(TVLMDatabase& database) {
  database.Options().SetPageSize(kPageSize);
  database.Options().SetExtentPageCount(kExtentPageCount);
  database.Options().SetMaxSessionCount(kMaxSessionCount);
  database.Options().SetRandomSearchRetryCount(kRandomSearchRetryCount);
  database.LockParams().SetRetryCount(kLockRetryCount);
  database.LockParams().SetDelay(kLockDelay);
}

void ApplyDataFileCrypto(TVLMDatabase& database, const std::string& password) {
  database.CryptoParams().SetCryptoAlgorithm(craBlowfish);
  database.CryptoParams().SetCryptoMode(acmCTS);
  database.CryptoParams().SetKeySize(kKeySize);
  database.CryptoParams().SetUseInitVector(false);
  database.CryptoParams().SetPassword(password);
}

void ApplyDataFileSettings(TVLMDatabase& database) {
  ApplyDataFileOptions(database);
  ApplyDataFileCrypto(database, BuildDataFilePassword());
}

}  // namespace data_file
