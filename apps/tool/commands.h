#pragma once

namespace ovix::tool {

// Each command takes its own argv (argv[0] is the command's name) and returns the exit status.
int RunDecode(int argc, char** argv);
int RunEncode(int argc, char** argv);
int RunAdpcmDecode(int argc, char** argv);
int RunFilter(int argc, char** argv);

}  // namespace ovix::tool
