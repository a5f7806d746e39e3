// kor pack: a copy of the movie's player with the movie appended and its
// command area naming it (":N", N the player's size); kor unpack takes the
// movie out of such a program again.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kor/kor.h"
#include "kor/outfile.h"
#include "kor/players.h"

// Builds a self-playing program by copying a player byte for byte, except for its command area,
// which receives ":N" (N being the player's size) and any switches, and then appending the movie.
// Unpack finds that offset again through KorProgramMovie and copies everything from it to the end.
// Both commands parse the same shape of command line through TwoNames. Both write through KorOut
// in pieces that stop at an interruption, and both end in Finish, which either commits the output
// or discards it. The rewrite leaves the player's size unchanged, so the offset written into the
// area is exactly where the movie lands.
static const char kPackHelp[] =
    "usage: kor pack MOVIE OUT [--switches \"/L /S\"] [--player PROGRAM]\n"
    "\n"
    "Makes a self-playing program: a copy of the player of MOVIE (vornplay for a\n"
    "Vorn file, wendply for a Wender file, found beside kor) with MOVIE appended\n"
    "and the copy's command area naming it, so that running OUT plays the movie.\n"
    "\n"
    "  --switches TEXT   player switches stored with the movie, as the player\n"
    "                    takes them ('kor play --help' tells where to find them);\n"
    "                    switches given when OUT is run are added to these, and\n"
    "                    /-X there cancels a stored /X\n"
    "  --player PROGRAM  the player program to copy instead of the one beside kor\n"
    "\n"
    "'kor unpack OUT MOVIE' gives back the movie, byte for byte.\n";

static const char kUnpackHelp[] =
    "usage: kor unpack PROGRAM OUT\n"
    "\n"
    "Writes the movie a self-playing program made by 'kor pack' carries (the\n"
    "data at the offset its command area names, to the end of the program) to\n"
    "OUT, byte for byte. '-' writes it to standard output.\n";

// Looks for --help or -h anywhere before a "--". A match prints the text to standard output with
// code 0 and ends the command before any other word is checked, so "kor pack X --help" prints help
// even when X is bad.
static bool Help(int argc, char** argv, const char* text, int* code) {
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--")) break;
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fputs(text, stdout);
      *code = 0;
      return true;
    }
  }
  return false;
}

// Prints the complaint and then only the first line of the help text (the usage line), measured up
// to its first newline. Every usage error exits with 2.
static int UsageError(const char* cmd, const char* what, const char* text) {
  fprintf(stderr, "%s: %s\n", cmd, what);
  const char* end = strchr(text, '\n');
  fprintf(stderr, "%.*s\n(try '%s --help')\n", (int)(end - text), text, cmd);
  return 2;
}

// The command line of pack and unpack: an input and an output name, and the
// options in `options` (each with a value, stored in `values`). 0 when it
// is good, else the exit code after a message.
static int TwoNames(int argc, char** argv, const char* cmd, const char* help, const char* input,
                    const char* const* options, const char** values, int optionCount, const char** names) {
  int count = 0;
  bool dashes = false;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    int o = 0;
    while (!dashes && o < optionCount && strcmp(a, options[o])) o++;
    if (!dashes && !strcmp(a, "--")) {
      dashes = true;
    } else if (!dashes && o < optionCount) {
      // The value is the next word whatever it looks like, so "--switches -x" stores "-x".
      // Repeating an option replaces its earlier value.
      if (i + 1 >= argc) return UsageError(cmd, (std::string(a) + " needs a value").c_str(), help);
      values[o] = argv[++i];
    } else if (!dashes && a[0] == '-' && a[1]) {
      return UsageError(cmd, (std::string("unknown option '") + a + "'").c_str(), help);
    } else if (count < 2) {
      names[count++] = a;
    } else {
      return UsageError(cmd, (std::string("one ") + input + " and one output only; what is '" + a + "'?").c_str(),
                        help);
    }
  }
  // With one name the output is the one missing; with none, the input.
  if (count < 2) return UsageError(cmd, count ? "no output named" : (std::string("no ") + input + " named").c_str(), help);
  return 0;
}

// Copies n bytes to the output in pieces, stopping at an interruption.
static bool PutAll(KorOut* o, const uint8_t* p, size_t n) {
  // Pieces of at most 4 MiB let an interruption be noticed between writes; a 10 MiB copy goes out
  // as 4, 4 and 2 MiB.
  for (size_t at = 0; at < n;) {
    if (KorInterrupted()) return false;
    const size_t step = n - at < (4u << 20) ? n - at : (4u << 20);
    if (!KorOutPut(o, p + at, step)) return false;
    at += step;
  }
  return true;
}

// Commits o (made executable when asked) or says why not; the exit code.
static int Finish(KorOut* o, const char* name, bool ok, bool executable) {
  // umask can only be read by setting it, so it is set to 0 and put straight back; a mask of 022
  // gives mode 0755. The mode is set on the open temporary before the rename, so the file is
  // executable as soon as it appears under its name. Standard output is left alone.
  if (ok && !KorInterrupted() && executable && !o->stdout_) {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fileno(o->f), 0777 & ~mask) != 0) o->err = errno;
  }
  // A failed fchmod is recorded as a failed write, so the output is removed rather than committed
  // without its mode.
  if (!ok || KorInterrupted() || o->err) {
    if (o->err) fprintf(stderr, "%s: cannot write %s: %s\n", o->cmd, name, strerror(o->err));
    KorOutDiscard(o);
    // After an interruption the exit code is 128 + the signal, otherwise 1.
    return KorInterrupted() ? KorInterrupted() : 1;
  }
  return KorOutCommit(o) ? 0 : 1;
}

int KorCmdPack(int argc, char** argv) {
  const char* cmd = "kor pack";
  int code;
  if (Help(argc, argv, kPackHelp, &code)) return code;
  static const char* const kOptions[] = {"--switches", "--player"};
  // --switches defaults to "" so that *switches can test it; --player defaults to null, which
  // means the player found beside kor.
  const char* values[2] = {"", nullptr};
  const char* names[2] = {};
  if (const int bad = TwoNames(argc, argv, cmd, kPackHelp, "movie", kOptions, values, 2, names)) return bad;
  const char* switches = values[0];
  const char* player = values[1];
  const char* movieName = names[0];
  const char* outName = names[1];

  KorMapped movie;
  if (!movie.Open(cmd, movieName)) return 1;
  const KorPlayer* kind = KorPlayerForData(movie.data, movie.size);
  if (!kind) {
    fprintf(stderr, "%s: %s is neither a Vorn nor a Wender file (make one first with 'kor convert %s OUT.vrn')\n",
            cmd, movieName, movieName);
    return 1;
  }
  std::string why, path = player ? player : KorPlayerPath(kind, &why);
  if (path.empty()) {
    fprintf(stderr, "%s: %s (or name one with --player)\n", cmd, why.c_str());
    return 1;
  }
  KorMapped program;
  if (!program.Open(cmd, path.c_str())) return 1;
  const long area = KorPlayerArea(kind, program.data, program.size);
  if (area < 0) {
    fprintf(stderr, "%s: %s has no command area of the %s player; is it %s?\n", cmd, path.c_str(), kind->kind,
            kind->program);
    return 1;
  }
  // A plain player's area holds nothing but the fill byte. Any other byte means the area has
  // already been written, and the pack stops.
  for (size_t i = 0; i < kind->areaSize; i++)
    if (program.data[area + i] != (uint8_t)kind->fill) {
      fprintf(stderr, "%s: %s already carries a command line of its own (pack from the plain player)\n", cmd,
              path.c_str());
      return 1;
    }
  // The movie follows the program: ":N" with N the program's size. The area
  // ends with a 0 (and the Vorn player's also at a '~', which no text may
  // hold).
  std::string text = ":" + std::to_string(program.size);
  // Example: a 120000-byte player with --switches "/L /S" gives ":120000 /L /S", which is 13
  // characters.
  if (*switches) text += std::string(" ") + switches;
  // The text needs one more byte for its 0, so at most areaSize - 1 characters fit.
  if (text.size() >= kind->areaSize) {
    fprintf(stderr, "%s: the switches are too long: the command area holds %zu characters with the name\n", cmd,
            kind->areaSize - 1);
    return 2;
  }
  // KorProgramMovie stops reading an area at the first '~', so a '~' in the switches would cut the
  // stored text at that point.
  if (kind->fill == '~' && strchr(switches, '~')) {
    fprintf(stderr, "%s: the switches may not hold '~' (it ends the %s player's command area)\n", cmd, kind->kind);
    return 2;
  }
  if (program.size > 0xFFFFFFFFu) {
    fprintf(stderr, "%s: %s is too large to carry a movie\n", cmd, path.c_str());
    return 1;
  }

  // Both the movie and the player are inputs, so the output may overwrite neither.
  const char* inputs[] = {movieName, path.c_str()};
  KorOut o;
  if (!KorOutOpen(&o, cmd, outName, inputs, 2)) return 1;
  // The output is laid out as the player up to its area, the text with its 0, fill bytes to the
  // end of the area, the rest of the player, and then the movie.
  bool ok = PutAll(&o, program.data, (size_t)area) && KorOutPut(&o, text.c_str(), text.size() + 1);
  // This is never negative, because text.size() < areaSize was checked above. With a 512-byte area
  // and the 13-character example, 498 fill bytes follow the 0.
  const size_t rest = kind->areaSize - text.size() - 1;
  for (size_t i = 0; ok && i < rest; i++) ok = KorOutPut(&o, &kind->fill, 1);
  const size_t after = (size_t)area + kind->areaSize;
  ok = ok && PutAll(&o, program.data + after, program.size - after) && PutAll(&o, movie.data, movie.size);
  const int status = Finish(&o, outName, ok, true);
  // The movie begins at byte program.size, the same value that was written as N.
  if (status == 0)
    fprintf(stderr, "%s: wrote %s: %s with the %s file at byte %zu (%zu bytes)\n", cmd, outName, kind->program,
            kind->kind, program.size, program.size + movie.size);
  return status;
}

int KorCmdUnpack(int argc, char** argv) {
  const char* cmd = "kor unpack";
  int code;
  if (Help(argc, argv, kUnpackHelp, &code)) return code;
  const char* names[2] = {};
  // Unpack takes no options, so the option arrays are null and the count is 0.
  if (const int bad = TwoNames(argc, argv, cmd, kUnpackHelp, "program", nullptr, nullptr, 0, names)) return bad;
  const char* progName = names[0];
  const char* outName = names[1];
  KorMapped program;
  if (!program.Open(cmd, progName)) return 1;
  size_t offset = 0;
  std::string why;
  // KorProgramMovie has already checked that the whole movie, as measured by its own tables, lies
  // inside the program.
  const KorPlayer* kind = KorProgramMovie(program.data, program.size, &offset, &why);
  if (!kind) {
    fprintf(stderr, "%s: %s: %s\n", cmd, progName, why.c_str());
    return 1;
  }
  const char* inputs[] = {progName};
  KorOut o;
  if (!KorOutOpen(&o, cmd, outName, inputs, 1)) return 1;
  // Everything from the offset to the end of the program is written, including any bytes past the
  // movie's own length.
  const bool ok = PutAll(&o, program.data + offset, program.size - offset);
  // The output is not made executable, because it is a movie rather than a program.
  const int status = Finish(&o, outName, ok, false);
  if (status == 0)
    fprintf(stderr, "%s: wrote %s: the %s file from byte %zu (%zu bytes)\n", cmd, o.stdout_ ? "standard output" : outName,
            kind->kind, offset, program.size - offset);
  return status;
}
