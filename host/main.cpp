/*
 * Parses the command line, then either prints a text and exits or passes the packed page and the
 * file to run, whose result becomes the exit status.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/app_config.h"
#include "host/command_line.h"
#include "host/run.h"

// The packed page, linked in from the content blob.
extern "C" const unsigned char quillbar_content_begin[];
// Marks one past the last byte; only its address is used, to work out the length.
extern "C" const unsigned char quillbar_content_end[];

int main(int argc, char** argv) {
  std::string cwd;
  // getcwd allocates the buffer here, so it must be freed. If it fails, cwd stays empty.
  if (char* here = ::getcwd(nullptr, 0)) {
    cwd = here;
    ::free(here);
  }
  qb::host::CommandLine line = qb::host::parseCommandLine({argv + 1, argv + argc}, cwd);
  switch (line.action) {
    case qb::host::LineAction::help:
      std::fputs(qb::host::helpText().c_str(), stdout);
      return 0;
    case qb::host::LineAction::version:
      std::fputs(qb::host::versionText(qb::host::kVersion).c_str(), stdout);
      return 0;
    case qb::host::LineAction::wrong:
      std::fputs(qb::host::kUsage, stderr);
      return 2;
    case qb::host::LineAction::open:
      break;
  }
  return qb::host::run(
      {quillbar_content_begin, static_cast<std::size_t>(quillbar_content_end - quillbar_content_begin)}, line.file);
}
