// Inputs for the PPM codec's tests and benchmark, generated from fixed seeds (std::mt19937
// output is the same on every platform; nothing here uses the library's distributions). The
// codec's pinned tests record the coded bytes of these inputs: a generator that changes what
// it makes fails them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

inline void AppendText(Bytes& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
}

// Words drawn with falling weights, in sentences and paragraphs.
inline Bytes EnglishText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the",  "of",    "and",    "to",      "in",      "a",      "is",      "that",  "for",
      "it",   "as",    "was",    "with",    "be",      "by",     "on",      "not",   "he",
      "this", "are",   "or",     "his",     "from",    "at",     "which",   "seeds", "garden",
      "sow",  "early", "spring", "carrots", "beans",   "water",  "weather", "frost", "planted",
      "rows", "soil",  "warm",   "summer",  "harvest", "leaves", "thinly",  "deep",  "between"};
  constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::mt19937 rng(seed);
  Bytes out;
  bool capital = true;
  while (out.size() < size) {
    // Squaring the draw favours the first words, as real text does.
    const uint32_t r = rng() % 1000;
    std::string word = kWords[(r * r / 1000) * kCount / 1000];
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    capital = false;
    AppendText(out, word);
    const uint32_t p = rng() % 100;
    if (p < 7) {
      AppendText(out, ". ");
      capital = true;
      if (p < 1) AppendText(out, "\r\n\r\n");
    } else if (p < 12) {
      AppendText(out, ", ");
    } else {
      AppendText(out, " ");
    }
  }
  out.resize(size);
  return out;
}

// Lines of C-like code: indentation, identifiers, numbers and punctuation.
inline Bytes SourceText(size_t size, uint32_t seed) {
  static const char* const kIdents[] = {"count",  "index",    "buffer", "FSize",  "result", "value",
                                        "Stream", "position", "data",   "length", "offset"};
  static const char* const kTypes[] = {"int32_t", "uint8_t*", "const char*", "int64_t", "bool"};
  constexpr size_t kIdentCount = sizeof(kIdents) / sizeof(kIdents[0]);
  std::mt19937 rng(seed);
  Bytes out;
  int depth = 0;
  while (out.size() < size) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    const std::string a = kIdents[rng() % kIdentCount];
    const std::string b = kIdents[rng() % kIdentCount];
    switch (rng() % 6) {
      case 0:
        line += std::string(kTypes[rng() % 5]) + " " + a + " = " + b + " + " +
                std::to_string(rng() % 4096) + ";";
        break;
      case 1:
        line += "if (" + a + " < " + b + ") {";
        ++depth;
        break;
      case 2:
        if (depth > 0) {
          --depth;
          line.resize(static_cast<size_t>(depth) * 2);
          line += "}";
        } else {
          line += "return " + a + ";";
        }
        break;
      case 3:
        line += a + "->" + b + "(" + std::to_string(rng() % 100) + ", " + a + ");";
        break;
      case 4:
        line += "// " + a + " holds the " + b + " of the block";
        break;
      default:
        line += "for (int i = 0; i < " + a + "; ++i) " + b + "[i] = 0;";
        break;
    }
    line += "\n";
    AppendText(out, line);
  }
  out.resize(size);
  return out;
}

// Runs of 1 to 4000 equal bytes drawn from a few values.
inline Bytes LongRuns(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size)
    out.insert(out.end(), 1 + rng() % 4000, static_cast<uint8_t>("\0 a\xFF"[rng() % 4]));
  out.resize(size);
  return out;
}

// Machine code, tables and strings: the first `size` bytes of this program's file, followed by
// the C++ runtime library's when the program is shorter.
inline Bytes CompiledBinary(size_t size) {
  Bytes out;
  for (const char* path : {"/proc/self/exe", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"}) {
    std::ifstream in(path, std::ios::binary);
    for (std::istreambuf_iterator<char> it(in), end; it != end && out.size() < size; ++it)
      out.push_back(static_cast<uint8_t>(*it));
  }
  return out;
}

// `count` shuffled runs of all 256 byte values: every pair is new, so almost every symbol
// escapes to the root; such input codes to more than its size.
inline Bytes Permutations(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  for (int k = 0; k < count; ++k) {
    Bytes perm(256);
    for (int i = 0; i < 256; ++i) perm[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    for (size_t i = 255; i > 0; --i) std::swap(perm[i], perm[rng() % (i + 1)]);
    out.insert(out.end(), perm.begin(), perm.end());
  }
  return out;
}

}  // namespace test_support
