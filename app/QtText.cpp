/*
 * Converts text between the program's Windows-1252 byte strings and Qt's UTF-16 QString through
 * AnsiToWide and WideToAnsi, treating QChar and char16_t alike as 16-bit code units.
 */
#include "app/QtText.h"

#include "platform/Text1252.h"

QString ToQString(std::string_view text) {
  const std::u16string wide = AnsiToWide(text);
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

std::string FromQString(const QString& text) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<size_t>(text.size())));
}
