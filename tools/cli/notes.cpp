/*
 * Prints the notes heard in a recording, each with a place on the tuning. runNotes settles the
 * arguments and the tuning before it opens the song, readSong decodes the wanted part to mono, and
 * trackNotes turns those samples into notes. The exit status is 2 for bad arguments and 1 for a
 * song that can't be read.
 */
#include "tools/cli/notes.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/api/heard_notes_json.h"
#include "core/editor/song_notes.h"
#include "core/pitch/pitch_tracker.h"
#include "core/score/retune.h"

namespace {

constexpr const char* kUsage = "usage: quillbar-cli notes SONG [--from SECONDS] [--to SECONDS] [--tuning NAME]\n";

// The whole text must be a finite number of zero or more: "1.5" passes, while "", "1.5s", "-1" and
// "inf" fail. out is overwritten even on failure.
bool readSeconds(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(out) && out >= 0;
}

// A non-empty error means the read failed; check it before using the samples.
struct Song {
  std::vector<float> mono;
  double rate = 0;
  double offset = 0;  // seconds before the first sample read
  std::string error;
};

// The part of the song from `from` to `to` seconds (to the end when `to` is none), mixed to mono.
Song readSong(const std::string& path, double from, std::optional<double> to) {
  Song song;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    song.error = sf_strerror(nullptr);
    return song;
  }
  song.rate = info.samplerate;
  const auto total = static_cast<sf_count_t>(info.frames);
  // Seconds become frames, capped at the length: at 44100 Hz, 1.5 seconds is frame 66150. A start
  // past the end makes first equal total, which leaves no frames to read.
  const sf_count_t first = std::min(total, static_cast<sf_count_t>(std::llround(from * info.samplerate)));
  sf_count_t last = to ? std::min(total, static_cast<sf_count_t>(std::llround(*to * info.samplerate))) : total;
  // Some decoders cannot tell the length ahead: read until they stop.
  if (total <= 0 && !to) last = -1;
  if (first > 0 && sf_seek(file, first, SEEK_SET) < 0) {
    // The message is copied before sf_close, after which the handle is no longer valid.
    song.error = sf_strerror(file);
    sf_close(file);
    return song;
  }
  // Taken from the rounded frame rather than from `from`, so it matches the first sample read.
  song.offset = static_cast<double>(first) / info.samplerate;
  const int channels = std::max(1, info.channels);
  std::vector<float> block(static_cast<std::size_t>(4096 * channels));
  sf_count_t at = first;
  while (last < 0 || at < last) {
    const sf_count_t want = last < 0 ? 4096 : std::min<sf_count_t>(4096, last - at);
    const sf_count_t got = sf_readf_float(file, block.data(), want);
    // Ends an open-ended read, where last is -1, and also a file that stops short of its stated
    // length.
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      float sum = 0;
      // Samples are interleaved by channel. The mean keeps the level in range: 0.5 and 0.25 give
      // 0.375.
      for (int c = 0; c < channels; ++c) sum += block[static_cast<std::size_t>(i * channels + c)];
      song.mono.push_back(sum / static_cast<float>(channels));
    }
    at += got;
  }
  sf_close(file);
  return song;
}

}  // namespace

int runNotes(int argc, char** argv) {
  std::string path;
  double from = 0;
  // Stays empty unless --to is given, which tells readSong to go on to the end.
  std::optional<double> to;
  std::string tuningText;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    double seconds = 0;
    if ((arg == "--from" || arg == "--to") && i + 1 < argc) {
      if (!readSeconds(argv[++i], seconds)) {
        std::fprintf(stderr, "quillbar-cli notes: %s takes seconds, not %s\n", arg.c_str(), argv[i]);
        return 2;
      }
      (arg == "--from" ? from : to.emplace()) = seconds;
    } else if (arg == "--tuning" && i + 1 < argc) {
      tuningText = argv[++i];
    } else if (path.empty() && !arg.starts_with("--")) {
      // Only a leading "--" marks an option, so "-take.wav" is taken as the song.
      path = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (path.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The first track of a new document supplies the default tuning, which parseTuning also receives
  // beside the text.
  qb::Tuning tuning = qb::newDocument().tracks[0].tuning;
  if (!tuningText.empty()) {
    qb::TuningRead read = qb::parseTuning(tuningText, tuning);
    if (!read.ok) {
      std::fprintf(stderr, "quillbar-cli notes: %s\n", read.notice.c_str());
      return 2;
    }
    tuning = read.tuning;
  }
  // Checked after the loop because the two options may come in either order. Equal times are
  // refused, so --to 0 fails even without --from.
  if (to && *to <= from) {
    std::fputs("quillbar-cli notes: --to must be after --from\n", stderr);
    return 2;
  }
  const Song song = readSong(path, from, to);
  if (!song.error.empty()) {
    std::fprintf(stderr, "quillbar-cli notes: can't read %s: %s\n", path.c_str(), song.error.c_str());
    return 1;
  }
  const std::vector<qb::HeardNote> notes = qb::trackNotes(song.mono.data(), song.mono.size(), song.rate, song.offset);
  for (const qb::HeardNote& n : notes) {
    qb::Json line = qb::heardNoteJson(n);
    // Each note where it is easiest to reach: the lowest fret on the tuning.
    const std::optional<qb::StringFret> at = qb::placePitch(tuning, 0, n.pitch, std::nullopt);
    // at->string is an index into the tuning's strings; the number printed is that string's slot.
    // Without a place, both fields are null.
    line["string"] = at ? qb::Json(tuning.strings[static_cast<std::size_t>(at->string)].slot) : qb::Json(nullptr);
    line["fret"] = at ? qb::Json(at->fret) : qb::Json(nullptr);
    std::puts(qb::dumpJson(line).c_str());
  }
  return 0;
}
