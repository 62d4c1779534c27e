/*
 * Makes the data-file password: the MD5 of the encoded product name.
 */
#include "app/password/DataFilePassword.h"

#include "app/password/Codec.h"
#include "app/password/Md5.h"
#include "app/password/PasswordConstants.h"

std::string BuildDataFilePassword() {
  return MD5OfString(EncodeText(kProductName));
}
