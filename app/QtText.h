// The one crossing of texts between Qt and the rest of the program. The program's texts are
// Windows-1252 bytes (std::string); Qt's are UTF-16. Both directions go through the platform's
// fixed Windows-1252 tables (platform/Text1252.h), never the process locale: every byte
// survives a round trip, and a character that Windows-1252 cannot hold becomes '?'.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString ToQString(std::string_view text);
std::string FromQString(const QString& text);
