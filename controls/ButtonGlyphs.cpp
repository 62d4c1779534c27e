// The button glyphs, drawn here as pixel art: '#' is the glyph's ink, '.' the transparent olive.
// The disabled image is the same art in the shadow grey with a white copy one pixel down and to
// the right, as disabled glyphs are embossed.
#include <QImage>
#include <cstring>

#include "controls/sdiBase.h"

namespace {

struct TGlyphArt {
  const char* Name;
  int Width;
  int Height;
  const char* Rows;  // Height rows of Width characters
};

constexpr TGlyphArt kGlyphs[] = {
    {"SDICOMBONEWBUTTON", 7, 4,
     "#######"
     ".#####."
     "..###.."
     "...#..."},
    {"SDICOMBOOLDBUTTON", 7, 7,
     "...#..."
     "..###.."
     ".#####."
     "#######"
     "......."
     "......."
     "#######"},
    {"SDIELLIPSISBUTTON", 8, 2,
     "##.##.##"
     "##.##.##"},
    {"SDICALENDARBUTTON", 11, 9,
     "###########"
     "###########"
     "#.........#"
     "#.#.#.#.#.#"
     "#.........#"
     "#.#.#.#.#.#"
     "#.........#"
     "#.#.#.#.#.#"
     "###########"},
    {"SDIMEMOBUTTON", 9, 7,
     "#########"
     "........."
     "#######.."
     "........."
     "#########"
     "........."
     "#####...."},
};

}  // namespace

QImage LoadButtonGlyph(const char* name) {
  for (const TGlyphArt& art : kGlyphs) {
    if (std::strcmp(art.Name, name) != 0) continue;
    // One pixel of room for the disabled image's white copy.
    const int w = art.Width + 1;
    const int h = art.Height + 1;
    QImage image(2 * w, h, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 0));
    for (int y = 0; y < art.Height; ++y) {
      for (int x = 0; x < art.Width; ++x) {
        if (art.Rows[y * art.Width + x] != '#') continue;
        image.setPixelColor(x, y, QColor(0, 0, 0));
        image.setPixelColor(w + x + 1, y + 1, QColor(255, 255, 255));
      }
    }
    for (int y = 0; y < art.Height; ++y) {
      for (int x = 0; x < art.Width; ++x) {
        if (art.Rows[y * art.Width + x] == '#') image.setPixelColor(w + x, y, QColor(128, 128, 128));
      }
    }
    return image;
  }
  return QImage();
}
