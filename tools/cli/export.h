#pragma once
// `quillbar-cli export --to tex|txt|quillbar FILE`; argv[0] is "export".
int runExport(int argc, char** argv);
