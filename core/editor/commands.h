#pragma once
// The command catalogue: everything without a key of its own, in the order the
// palette lists it, with the search rule and the small readers the commands use.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qb {

class Editor;
using CommandArgs = std::map<std::string, std::string>;
// What a command does, with the argument texts the palette collected.
using CommandHandler = void (*)(Editor& editor, const CommandArgs& args);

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
  std::string action;  // the key action the command runs; empty: it runs `run`
  CommandHandler run = nullptr;
};

const std::vector<Command>& commandTable();
const Command* findCommand(const std::string& id);
std::vector<const Command*> searchCommands(const std::string& query);

// Bend amounts in quarter steps (1, 2, 4, 6, 8); nullopt when unreadable.
std::optional<int> parseBendAmount(const std::string& text);
std::string bendName(int amount);

}  // namespace qb
