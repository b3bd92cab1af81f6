#include "host/command_line.h"

namespace qb::host {

CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& workingFolder) {
  if (args.empty()) return {};
  if (args.size() > 1) return CommandLine{false, std::nullopt};
  const std::string& path = args.front();
  if (path.empty() || path.front() == '/' || workingFolder.empty()) return CommandLine{true, path};
  std::string folder = workingFolder;
  if (folder.back() != '/') folder += '/';
  return CommandLine{true, folder + path};
}

}  // namespace qb::host
