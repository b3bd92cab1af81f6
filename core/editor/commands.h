#pragma once
// The command catalogue: everything without a key of its own, in the order the
// palette lists it, with the search rule and the small readers the commands use.
#include <optional>
#include <string>
#include <vector>

namespace qb {

struct CommandArg {
  std::string name;
  std::string label;
  std::string placeholder;
  bool optional = false;
};

struct Command {
  std::string id;
  std::string title;
  std::string keywords;  // empty: none
  std::vector<CommandArg> args;
  std::string action;    // empty: the command has its own behaviour
};

const std::vector<Command>& commandTable();
const Command* findCommand(const std::string& id);
std::vector<const Command*> searchCommands(const std::string& query);

// Bend amounts in quarter steps (1, 2, 4, 6, 8); nullopt when unreadable.
std::optional<int> parseBendAmount(const std::string& text);
std::string bendName(int amount);

}  // namespace qb
