/*
 * Runs a script of JSON steps from standard input and prints the outcome as indented JSON.
 * runSteps gathers the options, reads the script and leaves the work to runStepScript.
 */
#include "tools/cli/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "core/api/step_run.h"

namespace qb {

int runSteps(int argc, char** argv) {
  StepRunOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--platform" && i + 1 < argc) {
      options.platform = argv[++i];
      if (options.platform != "mac" && options.platform != "windows" && options.platform != "linux") {
        std::fputs("quillbar-cli run: --platform must be mac, windows or linux\n", stderr);
        return 2;
      }
    } else if (arg == "--doc" && i + 1 < argc) {
      const char* path = argv[++i];
      // Read while arguments are still being parsed, so an unreadable file returns 1 before a
      // later unknown argument could return 2.
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "quillbar-cli run: can't read %s: %s\n", path, std::strerror(errno));
        return 1;
      }
      options.docText = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    } else {
      std::fprintf(stderr, "quillbar-cli run: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  // Takes all input before any step runs, so a caller feeding a pipe must close it.
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const StepRunResult result = runStepScript(options, input);
  if (result.exitCode != 0) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    // The script's own exit code is passed on, and standard output stays empty.
    return result.exitCode;
  }
  std::cout << dumpJson(result.output, 2) << "\n";
  return 0;
}

}  // namespace qb
