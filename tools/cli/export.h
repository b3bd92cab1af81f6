#pragma once
// `quillbar-cli export --to tex|txt|quillbar|gp|mid FILE`; argv[0] is "export". Scores from other
// programs and Guitar Pro or MIDI output go through node (tools/score-convert.mjs).
int runExport(int argc, char** argv);
