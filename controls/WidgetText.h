// Texts at the widget's edge. The controls keep their texts as 8-bit Windows-1252 strings, as the
// rest of the system does; Qt holds UTF-16. These two conversions, over the platform's fixed
// tables, are the only place where one becomes the other: every byte survives the round trip,
// and a character that Windows-1252 cannot hold (typed or pasted into a widget) becomes '?'.
#pragma once

#include <string>
#include <string_view>

class QString;

QString AnsiToQString(std::string_view text);
std::string QStringToAnsi(const QString& text);
