// Independent peers written in Python (python3 on PATH): a test writes its files, runs the
// script on them and checks what the script wrote back.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Runs `python3 <script> <arguments...>` (each argument quoted; the script's error output joins
// its standard output in the test log) and waits for it. True when the script exited with 0.
// Requires: no argument contains a double quote.
inline bool RunPythonPeer(const std::filesystem::path& script,
                          const std::vector<std::string>& arguments) {
  std::string command = "python3 \"" + script.string() + "\"";
  for (const std::string& argument : arguments) command += " \"" + argument + "\"";
  command += " 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace test_support
