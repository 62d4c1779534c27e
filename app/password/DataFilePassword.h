// The password of the application's data file: MD5OfString(EncodeText(kProductName)), 32
// upper-case hexadecimal digits. It is made at run time and never shown, logged or stored.
#pragma once

#include <string>

std::string BuildDataFilePassword();
