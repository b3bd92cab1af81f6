#!/usr/bin/env bash
# Remakes the compressed test songs: two seconds of a quiet 440 Hz tone as MP3 and FLAC,
# fourteen seconds of 220 Hz as MP3 for the window's song flow, the plucked bass line
# of the song-notes tests as MP3 and Ogg Vorbis, and the line twice in 28 seconds (at
# 4 s and 24 s) as a small FLAC and Ogg Vorbis to jump into.
# Needs Debian's sox, lame and flac (not needed to run the tests: the files are kept).
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
sox -n -r 8000 -c 1 -b 16 "$tmp/tone.wav" synth 2 sine 440 vol 0.3
lame --quiet -b 8 -m m "$tmp/tone.wav" tone.mp3
flac -s -f --best "$tmp/tone.wav" -o tone.flac
sox -n -r 8000 -c 1 -b 16 "$tmp/take.wav" synth 14 sine 220 vol 0.1
lame --quiet -b 8 -m m "$tmp/take.wav" take.mp3
# The plucked bass line of the song-notes tests (tests/support/wav.mjs) as a stereo MP3,
# as sox writes it: no LAME tag, so the decoder's delay stays in; and as a stereo Ogg
# Vorbis.
node --input-type=module -e "import('$PWD/../../support/wav.mjs').then((m) => process.stdout.write(m.pluckedWav([28, 33, 38, 43, 35], 44100)))" >"$tmp/line.wav"
sox "$tmp/line.wav" -c 2 -C 96 line.mp3
sox "$tmp/line.wav" -c 2 -C 5 line.ogg
sox "$tmp/line.wav" -r 11025 -C 1 plucks.ogg gain -n -1 pad 4 13.2 repeat 1 trim 0 28
node --input-type=module -e "import('$PWD/../../support/wav.mjs').then((m) => process.stdout.write(m.pluckedWav([28, 33, 38, 43, 35], 8000)))" >"$tmp/line8k.wav"
sox "$tmp/line8k.wav" plucks.flac pad 4 13.2 repeat 1 trim 0 28
