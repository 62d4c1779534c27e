#include "platform/CollationTable.h"

// One row per byte: element count, then {primary, secondary, tertiary} per element.
const CollationEntry kCollation1252[256] = {
    {0, {}},  // 00 control
    {0, {}},  // 01 control
    {0, {}},  // 02 control
    {0, {}},  // 03 control
    {0, {}},  // 04 control
    {0, {}},  // 05 control
    {0, {}},  // 06 control
    {0, {}},  // 07 control
    {0, {}},  // 08 control
    {1, {{1, 1, 1}}},  // 09 tab
    {1, {{2, 1, 1}}},  // 0A line feed
    {1, {{3, 1, 1}}},  // 0B vertical tab
    {1, {{4, 1, 1}}},  // 0C form feed
    {1, {{5, 1, 1}}},  // 0D carriage return
    {0, {}},  // 0E control
    {0, {}},  // 0F control
    {0, {}},  // 10 control
    {0, {}},  // 11 control
    {0, {}},  // 12 control
    {0, {}},  // 13 control
    {0, {}},  // 14 control
    {0, {}},  // 15 control
    {0, {}},  // 16 control
    {0, {}},  // 17 control
    {0, {}},  // 18 control
    {0, {}},  // 19 control
    {0, {}},  // 1A control
    {0, {}},  // 1B control
    {0, {}},  // 1C control
    {0, {}},  // 1D control
    {0, {}},  // 1E control
    {0, {}},  // 1F control
    {1, {{6, 1, 1}}},  // 20 space
    {1, {{14, 1, 1}}},  // 21 ! exclamation mark
    {1, {{26, 1, 1}}},  // 22 " quotation mark
    {1, {{45, 1, 1}}},  // 23 # number sign
    {1, {{76, 1, 1}}},  // 24 $ dollar sign
    {1, {{46, 1, 1}}},  // 25 % percent sign
    {1, {{44, 1, 1}}},  // 26 & ampersand
    {1, {{20, 1, 1}}},  // 27 ' apostrophe
    {1, {{32, 1, 1}}},  // 28 ( left parenthesis
    {1, {{33, 1, 1}}},  // 29 ) right parenthesis
    {1, {{41, 1, 1}}},  // 2A * asterisk
    {1, {{62, 1, 1}}},  // 2B + plus sign
    {1, {{11, 1, 1}}},  // 2C , comma
    {1, {{8, 1, 1}}},  // 2D - hyphen-minus
    {1, {{18, 1, 1}}},  // 2E . full stop
    {1, {{42, 1, 1}}},  // 2F / solidus
    {1, {{80, 1, 1}}},  // 30 0 digit zero
    {1, {{81, 1, 1}}},  // 31 1 digit one
    {1, {{82, 1, 1}}},  // 32 2 digit two
    {1, {{83, 1, 1}}},  // 33 3 digit three
    {1, {{84, 1, 1}}},  // 34 4 digit four
    {1, {{85, 1, 1}}},  // 35 5 digit five
    {1, {{86, 1, 1}}},  // 36 6 digit six
    {1, {{87, 1, 1}}},  // 37 7 digit seven
    {1, {{88, 1, 1}}},  // 38 8 digit eight
    {1, {{89, 1, 1}}},  // 39 9 digit nine
    {1, {{13, 1, 1}}},  // 3A : colon
    {1, {{12, 1, 1}}},  // 3B ; semicolon
    {1, {{66, 1, 1}}},  // 3C < less-than sign
    {1, {{67, 1, 1}}},  // 3D = equals sign
    {1, {{68, 1, 1}}},  // 3E > greater-than sign
    {1, {{16, 1, 1}}},  // 3F ? question mark
    {1, {{40, 1, 1}}},  // 40 @ commercial at
    {1, {{90, 1, 5}}},  // 41 A latin capital letter a
    {1, {{91, 1, 5}}},  // 42 B latin capital letter b
    {1, {{92, 1, 5}}},  // 43 C latin capital letter c
    {1, {{93, 1, 5}}},  // 44 D latin capital letter d
    {1, {{94, 1, 5}}},  // 45 E latin capital letter e
    {1, {{95, 1, 5}}},  // 46 F latin capital letter f
    {1, {{97, 1, 5}}},  // 47 G latin capital letter g
    {1, {{98, 1, 5}}},  // 48 H latin capital letter h
    {1, {{99, 1, 5}}},  // 49 I latin capital letter i
    {1, {{100, 1, 5}}},  // 4A J latin capital letter j
    {1, {{101, 1, 5}}},  // 4B K latin capital letter k
    {1, {{102, 1, 5}}},  // 4C L latin capital letter l
    {1, {{103, 1, 5}}},  // 4D M latin capital letter m
    {1, {{104, 1, 5}}},  // 4E N latin capital letter n
    {1, {{105, 1, 5}}},  // 4F O latin capital letter o
    {1, {{106, 1, 5}}},  // 50 P latin capital letter p
    {1, {{107, 1, 5}}},  // 51 Q latin capital letter q
    {1, {{108, 1, 5}}},  // 52 R latin capital letter r
    {1, {{109, 1, 5}}},  // 53 S latin capital letter s
    {1, {{110, 1, 5}}},  // 54 T latin capital letter t
    {1, {{111, 1, 5}}},  // 55 U latin capital letter u
    {1, {{112, 1, 5}}},  // 56 V latin capital letter v
    {1, {{113, 1, 6}}},  // 57 W latin capital letter w
    {1, {{114, 1, 5}}},  // 58 X latin capital letter x
    {1, {{115, 1, 5}}},  // 59 Y latin capital letter y
    {1, {{116, 1, 5}}},  // 5A Z latin capital letter z
    {1, {{34, 1, 1}}},  // 5B [ left square bracket
    {1, {{43, 1, 1}}},  // 5C \ reverse solidus
    {1, {{35, 1, 1}}},  // 5D ] right square bracket
    {1, {{54, 1, 1}}},  // 5E ^ circumflex accent
    {1, {{7, 1, 1}}},  // 5F _ low line
    {1, {{51, 1, 1}}},  // 60 ` grave accent
    {1, {{90, 1, 1}}},  // 61 a latin small letter a
    {1, {{91, 1, 1}}},  // 62 b latin small letter b
    {1, {{92, 1, 1}}},  // 63 c latin small letter c
    {1, {{93, 1, 1}}},  // 64 d latin small letter d
    {1, {{94, 1, 1}}},  // 65 e latin small letter e
    {1, {{95, 1, 1}}},  // 66 f latin small letter f
    {1, {{97, 1, 1}}},  // 67 g latin small letter g
    {1, {{98, 1, 1}}},  // 68 h latin small letter h
    {1, {{99, 1, 1}}},  // 69 i latin small letter i
    {1, {{100, 1, 1}}},  // 6A j latin small letter j
    {1, {{101, 1, 1}}},  // 6B k latin small letter k
    {1, {{102, 1, 1}}},  // 6C l latin small letter l
    {1, {{103, 1, 1}}},  // 6D m latin small letter m
    {1, {{104, 1, 1}}},  // 6E n latin small letter n
    {1, {{105, 1, 1}}},  // 6F o latin small letter o
    {1, {{106, 1, 1}}},  // 70 p latin small letter p
    {1, {{107, 1, 1}}},  // 71 q latin small letter q
    {1, {{108, 1, 1}}},  // 72 r latin small letter r
    {1, {{109, 1, 1}}},  // 73 s latin small letter s
    {1, {{110, 1, 1}}},  // 74 t latin small letter t
    {1, {{111, 1, 1}}},  // 75 u latin small letter u
    {1, {{112, 1, 1}}},  // 76 v latin small letter v
    {1, {{113, 1, 1}}},  // 77 w latin small letter w
    {1, {{114, 1, 1}}},  // 78 x latin small letter x
    {1, {{115, 1, 1}}},  // 79 y latin small letter y
    {1, {{116, 1, 1}}},  // 7A z latin small letter z
    {1, {{36, 1, 1}}},  // 7B { left curly bracket
    {1, {{70, 1, 1}}},  // 7C | vertical line
    {1, {{37, 1, 1}}},  // 7D } right curly bracket
    {1, {{72, 1, 1}}},  // 7E ~ tilde
    {0, {}},  // 7F control
    {1, {{79, 1, 1}}},  // 80 € euro sign
    {0, {}},  // 81 control
    {1, {{23, 1, 1}}},  // 82 ‚ single low-9 quotation mark
    {1, {{96, 1, 1}}},  // 83 ƒ latin small letter f with hook
    {1, {{29, 1, 1}}},  // 84 „ double low-9 quotation mark
    {3, {{18, 1, 4}, {18, 1, 4}, {18, 1, 4}}},  // 85 … horizontal ellipsis
    {1, {{48, 1, 1}}},  // 86 † dagger
    {1, {{49, 1, 1}}},  // 87 ‡ double dagger
    {1, {{58, 1, 1}}},  // 88 ˆ modifier letter circumflex accent
    {1, {{47, 1, 1}}},  // 89 ‰ per mille sign
    {2, {{109, 1, 5}, {0, 6, 1}}},  // 8A Š latin capital letter s with caron
    {1, {{24, 1, 1}}},  // 8B ‹ single left-pointing angle quotation mark
    {2, {{105, 2, 6}, {94, 1, 7}}},  // 8C Œ latin capital ligature oe
    {0, {}},  // 8D control
    {2, {{116, 1, 5}, {0, 6, 1}}},  // 8E Ž latin capital letter z with caron
    {0, {}},  // 8F control
    {0, {}},  // 90 control
    {1, {{21, 1, 1}}},  // 91 ‘ left single quotation mark
    {1, {{22, 1, 1}}},  // 92 ’ right single quotation mark
    {1, {{27, 1, 1}}},  // 93 “ left double quotation mark
    {1, {{28, 1, 1}}},  // 94 ” right double quotation mark
    {1, {{50, 1, 1}}},  // 95 • bullet
    {1, {{9, 1, 1}}},  // 96 – en dash
    {1, {{10, 1, 1}}},  // 97 — em dash
    {1, {{53, 1, 1}}},  // 98 ˜ small tilde
    {2, {{110, 1, 10}, {103, 1, 10}}},  // 99 ™ trade mark sign
    {2, {{109, 1, 1}, {0, 6, 1}}},  // 9A š latin small letter s with caron
    {1, {{25, 1, 1}}},  // 9B › single right-pointing angle quotation mark
    {2, {{105, 2, 1}, {94, 1, 3}}},  // 9C œ latin small ligature oe
    {0, {}},  // 9D control
    {2, {{116, 1, 1}, {0, 6, 1}}},  // 9E ž latin small letter z with caron
    {2, {{115, 1, 5}, {0, 8, 1}}},  // 9F Ÿ latin capital letter y with diaeresis
    {1, {{6, 1, 9}}},  // A0   no-break space
    {1, {{15, 1, 1}}},  // A1 ¡ inverted exclamation mark
    {1, {{75, 1, 1}}},  // A2 ¢ cent sign
    {1, {{77, 1, 1}}},  // A3 £ pound sign
    {1, {{74, 1, 1}}},  // A4 ¤ currency sign
    {1, {{78, 1, 1}}},  // A5 ¥ yen sign
    {1, {{71, 1, 1}}},  // A6 ¦ broken bar
    {1, {{38, 1, 1}}},  // A7 § section sign
    {1, {{56, 1, 1}}},  // A8 ¨ diaeresis
    {1, {{60, 1, 1}}},  // A9 © copyright sign
    {1, {{90, 1, 10}}},  // AA ª feminine ordinal indicator
    {1, {{30, 1, 1}}},  // AB « left-pointing double angle quotation mark
    {1, {{69, 1, 1}}},  // AC ¬ not sign
    {0, {}},  // AD soft hyphen
    {1, {{61, 1, 1}}},  // AE ® registered sign
    {1, {{55, 1, 1}}},  // AF ¯ macron
    {1, {{59, 1, 1}}},  // B0 ° degree sign
    {1, {{63, 1, 1}}},  // B1 ± plus-minus sign
    {1, {{82, 1, 8}}},  // B2 ² superscript two
    {1, {{83, 1, 8}}},  // B3 ³ superscript three
    {1, {{52, 1, 1}}},  // B4 ´ acute accent
    {1, {{118, 1, 2}}},  // B5 µ micro sign
    {1, {{39, 1, 1}}},  // B6 ¶ pilcrow sign
    {1, {{19, 1, 1}}},  // B7 · middle dot
    {1, {{57, 1, 1}}},  // B8 ¸ cedilla
    {1, {{81, 1, 8}}},  // B9 ¹ superscript one
    {1, {{105, 1, 10}}},  // BA º masculine ordinal indicator
    {1, {{31, 1, 1}}},  // BB » right-pointing double angle quotation mark
    {3, {{81, 1, 11}, {73, 1, 6}, {84, 1, 11}}},  // BC ¼ vulgar fraction one quarter
    {3, {{81, 1, 11}, {73, 1, 6}, {82, 1, 11}}},  // BD ½ vulgar fraction one half
    {3, {{83, 1, 11}, {73, 1, 6}, {84, 1, 11}}},  // BE ¾ vulgar fraction three quarters
    {1, {{17, 1, 1}}},  // BF ¿ inverted question mark
    {2, {{90, 1, 5}, {0, 4, 1}}},  // C0 À latin capital letter a with grave
    {2, {{90, 1, 5}, {0, 3, 1}}},  // C1 Á latin capital letter a with acute
    {2, {{90, 1, 5}, {0, 5, 1}}},  // C2 Â latin capital letter a with circumflex
    {2, {{90, 1, 5}, {0, 9, 1}}},  // C3 Ã latin capital letter a with tilde
    {2, {{90, 1, 5}, {0, 8, 1}}},  // C4 Ä latin capital letter a with diaeresis
    {2, {{90, 1, 5}, {0, 7, 1}}},  // C5 Å latin capital letter a with ring above
    {2, {{90, 2, 6}, {94, 1, 7}}},  // C6 Æ latin capital letter ae
    {2, {{92, 1, 5}, {0, 11, 1}}},  // C7 Ç latin capital letter c with cedilla
    {2, {{94, 1, 5}, {0, 4, 1}}},  // C8 È latin capital letter e with grave
    {2, {{94, 1, 5}, {0, 3, 1}}},  // C9 É latin capital letter e with acute
    {2, {{94, 1, 5}, {0, 5, 1}}},  // CA Ê latin capital letter e with circumflex
    {2, {{94, 1, 5}, {0, 8, 1}}},  // CB Ë latin capital letter e with diaeresis
    {2, {{99, 1, 5}, {0, 4, 1}}},  // CC Ì latin capital letter i with grave
    {2, {{99, 1, 5}, {0, 3, 1}}},  // CD Í latin capital letter i with acute
    {2, {{99, 1, 5}, {0, 5, 1}}},  // CE Î latin capital letter i with circumflex
    {2, {{99, 1, 5}, {0, 8, 1}}},  // CF Ï latin capital letter i with diaeresis
    {1, {{93, 2, 6}}},  // D0 Ð latin capital letter eth
    {2, {{104, 1, 5}, {0, 9, 1}}},  // D1 Ñ latin capital letter n with tilde
    {2, {{105, 1, 5}, {0, 4, 1}}},  // D2 Ò latin capital letter o with grave
    {2, {{105, 1, 5}, {0, 3, 1}}},  // D3 Ó latin capital letter o with acute
    {2, {{105, 1, 5}, {0, 5, 1}}},  // D4 Ô latin capital letter o with circumflex
    {2, {{105, 1, 5}, {0, 9, 1}}},  // D5 Õ latin capital letter o with tilde
    {2, {{105, 1, 5}, {0, 8, 1}}},  // D6 Ö latin capital letter o with diaeresis
    {1, {{65, 1, 1}}},  // D7 × multiplication sign
    {2, {{105, 1, 5}, {0, 10, 1}}},  // D8 Ø latin capital letter o with stroke
    {2, {{111, 1, 5}, {0, 4, 1}}},  // D9 Ù latin capital letter u with grave
    {2, {{111, 1, 5}, {0, 3, 1}}},  // DA Ú latin capital letter u with acute
    {2, {{111, 1, 5}, {0, 5, 1}}},  // DB Û latin capital letter u with circumflex
    {2, {{111, 1, 5}, {0, 8, 1}}},  // DC Ü latin capital letter u with diaeresis
    {2, {{115, 1, 5}, {0, 3, 1}}},  // DD Ý latin capital letter y with acute
    {1, {{117, 1, 6}}},  // DE Þ latin capital letter thorn
    {2, {{109, 2, 1}, {109, 1, 3}}},  // DF ß latin small letter sharp s
    {2, {{90, 1, 1}, {0, 4, 1}}},  // E0 à latin small letter a with grave
    {2, {{90, 1, 1}, {0, 3, 1}}},  // E1 á latin small letter a with acute
    {2, {{90, 1, 1}, {0, 5, 1}}},  // E2 â latin small letter a with circumflex
    {2, {{90, 1, 1}, {0, 9, 1}}},  // E3 ã latin small letter a with tilde
    {2, {{90, 1, 1}, {0, 8, 1}}},  // E4 ä latin small letter a with diaeresis
    {2, {{90, 1, 1}, {0, 7, 1}}},  // E5 å latin small letter a with ring above
    {2, {{90, 2, 1}, {94, 1, 3}}},  // E6 æ latin small letter ae
    {2, {{92, 1, 1}, {0, 11, 1}}},  // E7 ç latin small letter c with cedilla
    {2, {{94, 1, 1}, {0, 4, 1}}},  // E8 è latin small letter e with grave
    {2, {{94, 1, 1}, {0, 3, 1}}},  // E9 é latin small letter e with acute
    {2, {{94, 1, 1}, {0, 5, 1}}},  // EA ê latin small letter e with circumflex
    {2, {{94, 1, 1}, {0, 8, 1}}},  // EB ë latin small letter e with diaeresis
    {2, {{99, 1, 1}, {0, 4, 1}}},  // EC ì latin small letter i with grave
    {2, {{99, 1, 1}, {0, 3, 1}}},  // ED í latin small letter i with acute
    {2, {{99, 1, 1}, {0, 5, 1}}},  // EE î latin small letter i with circumflex
    {2, {{99, 1, 1}, {0, 8, 1}}},  // EF ï latin small letter i with diaeresis
    {1, {{93, 2, 1}}},  // F0 ð latin small letter eth
    {2, {{104, 1, 1}, {0, 9, 1}}},  // F1 ñ latin small letter n with tilde
    {2, {{105, 1, 1}, {0, 4, 1}}},  // F2 ò latin small letter o with grave
    {2, {{105, 1, 1}, {0, 3, 1}}},  // F3 ó latin small letter o with acute
    {2, {{105, 1, 1}, {0, 5, 1}}},  // F4 ô latin small letter o with circumflex
    {2, {{105, 1, 1}, {0, 9, 1}}},  // F5 õ latin small letter o with tilde
    {2, {{105, 1, 1}, {0, 8, 1}}},  // F6 ö latin small letter o with diaeresis
    {1, {{64, 1, 1}}},  // F7 ÷ division sign
    {2, {{105, 1, 1}, {0, 10, 1}}},  // F8 ø latin small letter o with stroke
    {2, {{111, 1, 1}, {0, 4, 1}}},  // F9 ù latin small letter u with grave
    {2, {{111, 1, 1}, {0, 3, 1}}},  // FA ú latin small letter u with acute
    {2, {{111, 1, 1}, {0, 5, 1}}},  // FB û latin small letter u with circumflex
    {2, {{111, 1, 1}, {0, 8, 1}}},  // FC ü latin small letter u with diaeresis
    {2, {{115, 1, 1}, {0, 3, 1}}},  // FD ý latin small letter y with acute
    {1, {{117, 1, 1}}},  // FE þ latin small letter thorn
    {2, {{115, 1, 1}, {0, 8, 1}}},  // FF ÿ latin small letter y with diaeresis
};

const CollationEntry kCollationLMiddleDot[2] = {
    {2, {{102, 1, 5}, {0, 12, 1}}},  // L· (contraction)
    {2, {{102, 1, 1}, {0, 12, 1}}},  // l· (contraction)
};
