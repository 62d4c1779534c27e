// The running program's own file.
#pragma once

#include <string>

// The absolute path of the running program's file (the class library's ParamStr(0)), as the
// system names it; empty when the system cannot tell. Never raises.
std::string ProgramFileName();
