// Pieces shared by the date-format parser, writer and reader (internal to the folder).
#pragma once

#include <array>
#include <string_view>

// Months 1-12 in Roman numerals, as RM writes them and reads them back.
inline constexpr std::array<std::string_view, 12> RomanMonthNumerals{
    "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};
