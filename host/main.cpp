#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/command_line.h"
#include "host/run.h"

// The packed page, linked in from the content blob.
extern "C" const unsigned char quillbar_content_begin[];
extern "C" const unsigned char quillbar_content_end[];

int main(int argc, char** argv) {
  std::string cwd;
  if (char* here = ::getcwd(nullptr, 0)) {
    cwd = here;
    ::free(here);
  }
  qb::host::CommandLine line = qb::host::parseCommandLine({argv + 1, argv + argc}, cwd);
  if (!line.ok) {
    std::fputs(qb::host::kUsage, stderr);
    return 2;
  }
  return qb::host::run(
      {quillbar_content_begin, static_cast<std::size_t>(quillbar_content_end - quillbar_content_begin)}, line.file);
}
