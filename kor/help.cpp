// kor help --man, --options, --commands: the manual pages and the shell
// completion are made from the commands' own --help texts, so there is one
// text per command.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>

#include "kor/kor.h"

#ifndef KOR_VERSION
#define KOR_VERSION "0.0"
#endif

// What a command prints for --help ("kor" alone: the list of commands); false
// when it prints nothing.
static bool HelpText(const char* command, std::string* text) {
  const KorCommand* cmd = nullptr;
  for (int i = 0; i < kKorCommandCount; i++)
    if (!strcmp(kKorCommands[i].name, command)) cmd = &kKorCommands[i];
  if (!cmd && strcmp(command, "kor")) return false;
  FILE* tmp = tmpfile();
  if (!tmp) return false;
  fflush(stdout);
  const int saved = dup(1);
  if (saved < 0 || dup2(fileno(tmp), 1) < 0) {
    fclose(tmp);
    return false;
  }
  char name[32], help[] = "--help";
  snprintf(name, sizeof name, "%s", cmd ? cmd->name : "help");
  char* args[] = {name, help, nullptr};
  if (cmd)
    cmd->run(2, args);
  else
    KorCmdHelp(1, args);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  text->clear();
  rewind(tmp);
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, tmp)) > 0;) text->append(buf, n);
  fclose(tmp);
  return !text->empty();
}

// A line of text made safe for roff: backslashes escaped, a leading '.' or
// '\'' kept from being read as a request.
static std::string Roff(const std::string& line) {
  std::string out = line.empty() || (line[0] != '.' && line[0] != '\'') ? "" : "\\&";
  for (char c : line) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

// The manual page of one command (or of "kor"): the usage lines as the
// synopsis, the rest as it stands.
static bool ManPage(const char* command, FILE* out) {
  std::string text;
  if (!HelpText(command, &text)) return false;
  const bool top = !strcmp(command, "kor");
  std::string title = top ? "kor" : std::string("kor-") + command, upper;
  for (char c : title) upper += (char)toupper((unsigned char)c);
  const char* what = "the KOR video tool kit";
  for (int i = 0; i < kKorCommandCount; i++)
    if (!strcmp(kKorCommands[i].name, command)) what = kKorCommands[i].help;
  fprintf(out, ".TH %s 1 \"\" \"kor %s\" \"KOR video tool kit\"\n.SH NAME\n%s \\- %s\n", upper.c_str(),
          KOR_VERSION, Roff(title).c_str(), Roff(what).c_str());
  // Lines up to the first blank one are the synopsis when they start with
  // "usage:".
  size_t at = 0;
  bool synopsis = text.compare(0, 7, "usage: ") == 0;
  fprintf(out, synopsis ? ".SH SYNOPSIS\n.nf\n" : ".SH DESCRIPTION\n.nf\n");
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (synopsis && line.compare(0, 7, "usage: ") == 0) line = line.substr(7);
    if (synopsis && line.empty()) {
      synopsis = false;
      fprintf(out, ".fi\n.SH DESCRIPTION\n.nf\n");
      continue;
    }
    fprintf(out, "%s\n", Roff(line).c_str());
  }
  fprintf(out, ".fi\n.SH EXIT STATUS\n0 on success, 1 on failure, 2 for a wrong command line; 128 + the signal when\n"
               "interrupted (130 for Ctrl\\-C).\n");
  fprintf(out, ".SH SEE ALSO\n");
  if (top) {
    for (int i = 0; i < kKorCommandCount; i++)
      if (kKorCommands[i].run != KorCmdHelp)
        fprintf(out, ".BR kor\\-%s (1)%s\n", kKorCommands[i].name, i + 1 < kKorCommandCount ? "," : "");
  } else {
    fprintf(out, ".BR kor (1)\n");
  }
  return true;
}

// Writes the page to DIR/NAME.1 through a temporary name.
static bool ManFile(const char* dir, const char* command) {
  const std::string base = !strcmp(command, "kor") ? "kor" : std::string("kor-") + command;
  const std::string name = std::string(dir) + "/" + base + ".1", temp = name + ".part";
  FILE* f = fopen(temp.c_str(), "w");
  if (!f) {
    fprintf(stderr, "kor help: cannot create %s\n", temp.c_str());
    return false;
  }
  const bool ok = ManPage(command, f);
  if (fclose(f) != 0 || !ok || rename(temp.c_str(), name.c_str()) != 0) {
    unlink(temp.c_str());
    fprintf(stderr, "kor help: cannot write %s\n", name.c_str());
    return false;
  }
  return true;
}

int KorHelpMore(int argc, char** argv) {
  const char* what = argv[1];
  const char* command = argc > 2 ? argv[2] : nullptr;
  if (!strcmp(what, "--commands") && argc == 2) {
    for (int i = 0; i < kKorCommandCount; i++) printf("%s\n", kKorCommands[i].name);
    return 0;
  }
  if (!strcmp(what, "--man-dir") && argc == 3) {
    bool ok = ManFile(command, "kor");
    for (int i = 0; i < kKorCommandCount; i++)
      if (kKorCommands[i].run != KorCmdHelp) ok = ManFile(command, kKorCommands[i].name) && ok;
    return ok ? 0 : 1;
  }
  if ((!strcmp(what, "--man") || !strcmp(what, "--options")) && argc == 3) {
    if (!strcmp(what, "--man")) {
      if (ManPage(command, stdout)) return 0;
    } else {
      std::string text;
      if (HelpText(command, &text)) {
        // Every long option the help names, once, in the order first named,
        // and --help, which every command takes.
        std::set<std::string> seen;
        for (size_t at = 0; (at = text.find("--", at)) != std::string::npos;) {
          size_t end = at + 2;
          while (end < text.size() && (isalnum((unsigned char)text[end]) || text[end] == '-')) end++;
          const std::string opt = text.substr(at, end - at);
          if (end > at + 2 && (at == 0 || !isalnum((unsigned char)text[at - 1])) && seen.insert(opt).second)
            printf("%s\n", opt.c_str());
          at = end;
        }
        if (!seen.count("--help")) printf("--help\n");
        return 0;
      }
    }
    fprintf(stderr, "kor help: unknown command '%s' (try 'kor --help')\n", command);
    return 2;
  }
  fprintf(stderr,
          "kor help: unknown form '%s'\nusage: kor help [COMMAND | --commands | --options COMMAND | --man COMMAND | "
          "--man-dir DIR]\n",
          what);
  return 2;
}
