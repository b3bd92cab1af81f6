// quillbar-cli: batch export and scripted editing on the engine, without a window.
#include <cstdio>
#include <cstring>

#include "tools/cli/export.h"
#include "tools/cli/run.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return qb::runSteps(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "export") == 0) return runExport(argc - 1, argv + 1);
  std::fputs(
      "usage: quillbar-cli export --to tex|txt|quillbar FILE\n"
      "       quillbar-cli run [--platform mac|windows|linux] [--doc FILE] < steps.json\n",
      stderr);
  return 2;
}
