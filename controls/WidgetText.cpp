/*
 * Converts between the controls' 8-bit strings and QString by way of a UTF-16 string, using the
 * platform's AnsiToWide and WideToAnsi for the byte mapping.
 */
#include "controls/WidgetText.h"

#include <QString>

#include "platform/Text1252.h"

QString AnsiToQString(std::string_view text) {
  const std::u16string wide = AnsiToWide(text);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string QStringToAnsi(const QString& text) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<size_t>(text.size())));
}
