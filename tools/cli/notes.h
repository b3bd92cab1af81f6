#pragma once

// `quillbar-cli notes SONG [--from S] [--to S] [--tuning NAME]`: the notes heard in
// a recording, one JSON object a line.
int runNotes(int argc, char** argv);
