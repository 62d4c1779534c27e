// The vlmcheck program (vlmcheck.h).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vlmcheck.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string err;
  // Output is buffered, and both buffers are written only after the check returns: standard output
  // first, then the error output.
  const int code = VLMCheckToolMain(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return code;
}
