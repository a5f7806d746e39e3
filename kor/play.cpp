// kor play: starts the player of each movie (vornplay or wendply beside kor)
// with the player switches passed through.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kor/kor.h"
#include "kor/players.h"

static const char kPlayHelp[] =
    "usage: kor play MOVIE... [/SWITCHES]\n"
    "\n"
    "Plays Vorn files with vornplay and Wender files with wendply (the players\n"
    "installed beside kor), one after the other; a program made by 'kor pack'\n"
    "plays its own movie. Words that begin with '/' and name no file are player\n"
    "switches, passed to every player as they stand; after '--' every word is a\n"
    "movie. Some switches both players take:\n"
    "\n"
    "  /L[N]    play N times (/L alone: endlessly)\n"
    "  /F[R]    at R frames per second (/F alone: as fast as possible)\n"
    "  /S       show the playback summary at the end\n"
    "  /P       read the whole movie into memory first\n"
    "  /T[N]    the sound track(s) to play\n"
    "\n"
    "'vornplay --help' and 'wendply --help' list all of them. Keys: Space pauses,\n"
    "Esc ends. The exit code is the player's (the first that fails ends the list).\n";

// A word beginning with '/' is a path when it names a file, or when it has
// more folders in it and no blank (switches hold neither).
static bool IsPath(const char* word) {
  struct stat st;
  if (stat(word, &st) == 0 && !S_ISDIR(st.st_mode)) return true;
  return strchr(word + 1, '/') && !strpbrk(word, " \t");
}

// Runs one player; its exit code (128 + a signal that ended it).
static int Run(const std::string& path, const std::vector<std::string>& args, bool last) {
  std::vector<char*> v;
  v.push_back((char*)path.c_str());
  for (const std::string& a : args) v.push_back((char*)a.c_str());
  v.push_back(nullptr);
  fflush(nullptr);
  if (last) {
    // The last (usually only) player takes kor's place.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    execv(path.c_str(), v.data());
    fprintf(stderr, "kor play: cannot start %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "kor play: cannot start %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    execv(path.c_str(), v.data());
    fprintf(stderr, "kor play: cannot start %s: %s\n", path.c_str(), strerror(errno));
    _exit(1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// A program made by kor pack, which plays its movie when run.
static bool SelfPlaying(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode) || access(name, X_OK) != 0) return false;
  KorMapped program;
  size_t offset;
  std::string why;
  return program.Open("kor play", name) && KorProgramMovie(program.data, program.size, &offset, &why);
}

int KorCmdPlay(int argc, char** argv) {
  std::vector<std::string> switches;
  struct Movie {
    const char* name;
    const KorPlayer* player;  // null: a self-playing program, run itself
  };
  std::vector<Movie> movies;
  bool dashes = false;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!dashes && (!strcmp(a, "--help") || !strcmp(a, "-h"))) {
      fputs(kPlayHelp, stdout);
      return 0;
    }
    if (!dashes && !strcmp(a, "--")) {
      dashes = true;
    } else if (!dashes && a[0] == '/' && !IsPath(a)) {
      switches.push_back(a);
    } else if (!dashes && a[0] == '-' && a[1]) {
      fprintf(stderr, "kor play: unknown option '%s' (player switches begin with '/'; try 'kor play --help')\n", a);
      return 2;
    } else {
      movies.push_back({a, nullptr});
    }
  }
  if (movies.empty()) {
    fprintf(stderr, "kor play: no movie named\n%.*s\n(try 'kor play --help')\n",
            (int)(strchr(kPlayHelp, '\n') - kPlayHelp), kPlayHelp);
    return 2;
  }
  for (Movie& m : movies) {
    std::string why;
    m.player = KorPlayerForFile(m.name, &why);
    if (!m.player && !SelfPlaying(m.name)) {
      fprintf(stderr, "kor play: %s\n", why.c_str());
      return 1;
    }
  }
  // Runs of movies of one kind go to one player.
  for (size_t i = 0; i < movies.size();) {
    size_t j = i;
    std::vector<std::string> args;
    if (!movies[i].player) {
      // A self-playing program with the switches.
      const std::string self = strchr(movies[i].name, '/') ? movies[i].name : std::string("./") + movies[i].name;
      const int code = Run(self, switches, i + 1 == movies.size());
      if (code != 0) return code;
      i++;
      continue;
    }
    while (j < movies.size() && movies[j].player && movies[j].player == movies[i].player) {
      // A name the player would take for a switch or another form is made
      // a path of its own.
      const char* n = movies[j].name;
      args.push_back(n[0] == '/' || n[0] == '.' || !strchr(":|\"", n[0]) ? n : std::string("./") + n);
      j++;
    }
    for (const std::string& s : switches) args.push_back(s);
    std::string why, path = KorPlayerPath(movies[i].player, &why);
    if (path.empty()) {
      fprintf(stderr, "kor play: cannot play %s: %s\n", movies[i].name, why.c_str());
      return 1;
    }
    const int code = Run(path, args, j == movies.size());
    if (code != 0) return code;
    i = j;
  }
  return 0;
}
