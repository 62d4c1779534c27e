#include <gtest/gtest.h>

#include <string>

#include "app/password/Codec.h"
#include "app/password/DataFilePassword.h"
#include "app/password/Md5.h"
#include "app/password/PasswordConstants.h"

// The delivered data file is keyed with this password. A change here locks every delivered
// data file out: the constants, the generator, the codec and the MD5 text must stay as they
// are. The value was worked out independently of this code.
TEST(DataFilePassword, IsFrozen) {
  EXPECT_EQ(BuildDataFilePassword(), "11FD801AB94DC6F765A37BE7AA8885B9");
}

TEST(DataFilePassword, IsTheMd5OfTheEncodedProductName) {
  EXPECT_EQ(kProductName, "Sowbrook");
  EXPECT_EQ(BuildDataFilePassword(), MD5OfString(EncodeText("Sowbrook")));
  EXPECT_EQ(BuildDataFilePassword(), BuildDataFilePassword());
}

TEST(DataFilePassword, ConstantsAreAsDelivered) {
  EXPECT_EQ(kBaseSetPunctuation, " !#$%&()*+,-./:;<=>?");
  EXPECT_EQ(kAlphabetSeedIJ, 27183);
  EXPECT_EQ(kAlphabetSeedKL, 14142);
}
