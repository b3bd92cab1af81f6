#pragma once
namespace qb {
// `quillbar-cli run`: drives one Editor with JSON steps from standard input
// and prints its state as one JSON object. argv[0] is "run".
int runSteps(int argc, char** argv);
}  // namespace qb
