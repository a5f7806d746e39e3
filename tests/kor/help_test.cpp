// kor's help: usage errors exit 2 and say what to do, every command answers
// --help and 'kor help COMMAND' alike, the manual pages and the bash
// completion come from the same texts.
#include <gtest/gtest.h>

#include <string>

#include "kor_run.h"
#include "test_util.h"

namespace {

std::string Output(const std::string& cmd, int* code) {
  const std::string all = TestTempDir() + "/out";
  const int r = system((cmd + " >" + all + " 2>&1").c_str());
  std::vector<unsigned char> text = TestReadFile(all);
  *code = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  return std::string(text.begin(), text.end());
}

TEST(Help, UsageErrorsExitTwoAndSayWhatToDo) {
  const std::string dir = TestTempDir();
  const std::string y4m = dir + "/in.y4m", s = KorTestY4m(16, 16, 2, "420jpeg");
  ASSERT_TRUE(TestWriteFile(y4m, s.data(), s.size()));
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"", "usage: kor COMMAND"},
      {"nothing", "unknown command 'nothing' (try 'kor --help')"},
      {"help --nothing", "usage: kor help"},
      {"info", "usage: kor info FILE..."},
      {"info --bogus " + y4m, "unknown option '--bogus' (try 'kor info --help')"},
      {"info --frames " + y4m, "add --json"},
      {"convert " + y4m, "'kor convert --help' tells more"},
      {"convert " + y4m + " " + dir + "/o.vrn --rate", "--rate"},
      {"play", "no movie named"},
      {"play " + y4m + " --bogus", "player switches begin with '/'"},
      {"pack " + y4m, "no output named"},
      {"pack " + y4m + " a b", "one movie and one output only"},
      {"pack " + y4m + " a --switches", "--switches needs a value"},
      {"unpack", "no program named"},
      {"unpack a b --x", "unknown option '--x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    int code;
    const std::string out = Output(KorPath() + " " + c.args, &code);
    EXPECT_EQ(code, 2) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  EXPECT_TRUE(TestReadFile(dir + "/o.vrn").empty());
}

TEST(Help, EveryCommandHasOneTextForHelpManAndCompletion) {
  int code;
  const std::string list = Output(KorPath() + " help --commands", &code);
  ASSERT_EQ(code, 0);
  EXPECT_NE(list.find("pack\n"), std::string::npos);
  const std::string man = std::string(KOR_BIN_DIR) + "/../man/";
  for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string cmd = list.substr(at, end - at);
    if (cmd == "help") continue;
    SCOPED_TRACE(cmd);
    const std::string dashed = Output(KorPath() + " " + cmd + " --help", &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Output(KorPath() + " help " + cmd, &code), dashed);
    EXPECT_EQ(dashed.compare(0, 12 + cmd.size(), "usage: kor " + cmd + " "), 0) << dashed;
    // The page built with the program holds the synopsis and the options.
    std::vector<unsigned char> page = TestReadFile(man + "kor-" + cmd + ".1");
    const std::string roff(page.begin(), page.end());
    EXPECT_NE(roff.find(".SH SYNOPSIS\n.nf\nkor " + cmd), std::string::npos) << roff;
    EXPECT_EQ(Output(KorPath() + " help --man " + cmd, &code), roff);
  }
  // Each long option a help text names is offered once.
  const std::string options = Output(KorPath() + " help --options pack", &code);
  EXPECT_EQ(options, "--switches\n--player\n--help\n");
}

TEST(Help, BashCompletesCommandsOptionsAndFiles) {
  const std::string dir = TestTempDir();
  ASSERT_TRUE(TestWriteFile(dir + "/movie.vrn", "x", 1));
  struct Case {
    std::string words;  // the line typed so far
    std::string want;   // COMPREPLY, blank-separated
  } cases[] = {
      {"kor pa", "pack"},
      {"kor un", "unpack"},
      {"kor help mi", "mix"},
      {"kor pack --sw", "--switches"},
      {"kor info --j", "--json"},
      {"kor play " + dir + "/mov", dir + "/movie.vrn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // The completion calls kor by the name typed: the built one here.
    std::string words = c.words;
    words.replace(0, 3, KorPath());
    const std::string script = "source " + std::string(KOR_SOURCE_DIR) + "/kor/kor.bash; COMP_WORDS=(" + words +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kor; echo \"${COMPREPLY[*]}\"";
    const std::string file = dir + "/complete.sh";
    ASSERT_TRUE(TestWriteFile(file, script.data(), script.size()));
    int code;
    EXPECT_EQ(Output("bash " + file, &code), c.want + "\n");
    EXPECT_EQ(code, 0);
  }
}

}  // namespace

namespace {

// After "--" every word is a name, also one that begins with '-' or holds
// '='; before it such words are options.
TEST(Help, DoubleDashEndsTheOptions) {
  const std::string dir = TestTempDir(), s = KorTestY4m(16, 16, 2, "420jpeg");
  ASSERT_TRUE(TestWriteFile(dir + "/-in.y4m", s.data(), s.size()));
  struct Case {
    std::string args;
    int code;
    const char* made;  // the output that must exist afterwards, or ""
  } cases[] = {
      {"convert --quiet -- -in.y4m -out.vrn", 0, "-out.vrn"},
      {"convert --quiet -- -in.y4m --rate=9.vrn", 0, "--rate=9.vrn"},
      {"convert -- -in.y4m a.vrn --quiet", 2, ""},
      {"info -- -in.y4m -out.vrn", 0, ""},
      {"pack -- -out.vrn -packed", 0, "-packed"},
      {"unpack -- -packed -back.vrn", 0, "-back.vrn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    int code;
    const std::string out = Output("cd " + dir + " && " + KorPath() + " " + c.args, &code);
    EXPECT_EQ(code, c.code) << out;
    if (*c.made) {
      EXPECT_FALSE(TestReadFile(dir + "/" + c.made).empty()) << c.made;
    }
  }
  EXPECT_EQ(TestReadFile(dir + "/-back.vrn"), TestReadFile(dir + "/-out.vrn"));
}

}  // namespace
