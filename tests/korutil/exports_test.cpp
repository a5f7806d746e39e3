// libkorutil.so exports its interface under the plain C names and nothing
// else.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Lists the dynamic symbols that the built library defines by running nm on it; an empty set comes
// back when nm cannot be run.
std::set<std::string> Exported() {
  const std::string lib = std::string(KOR_BIN_DIR) + "/../lib/libkorutil.so";
  std::set<std::string> names;
  // The path is single-quoted for the shell and nm's errors are discarded, so a missing library
  // shows up as an empty set.
  FILE* p = popen(("nm -D --defined-only '" + lib + "' 2>/dev/null").c_str(), "r");
  if (!p) return names;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[400];
    // Only lines with an address, a type and a name count; the name is the third field.
    if (sscanf(line, "%63s %7s %399s", addr, type, name) == 3) names.insert(name);
  }
  pclose(p);
  return names;
}

// The names in the global part of the version script.
std::set<std::string> Listed() {
  // Reads the version script word by word: a word ending in ';' counts, without the ';', only
  // while the last section word seen was global:.
  std::ifstream in(std::string(KOR_SOURCE_DIR) + "/korutil/exports.map");
  std::set<std::string> names;
  std::string word;
  bool global = false;
  while (in >> word) {
    if (word == "global:") global = true;
    else if (word == "local:") global = false;
    else if (global && word.back() == ';') names.insert(word.substr(0, word.size() - 1));
  }
  return names;
}

TEST(KorutilExports, ExactlyTheListedFunctions) {
  // The exported set must equal the listed set both ways: nothing exported that is not listed,
  // nothing listed that is not exported.
  std::set<std::string> got = Exported(), listed = Listed();
  // An empty set means nm gave nothing, which would make the comparison meaningless.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got, listed);
  // The switch, string, path, rate and bit-file families in particular.
  const char* const kFoundation[] = {
      "GetSwitch", "GetSwitchNum", "GetSwitchFractional", "GetSwitchStr", "RemoveMinusSwitches",
      "GetAndRemoveFirst", "GetAndRemoveFirstQuoted", "RemoveQuotes", "Trim", "TrimAscii", "TrimL",
      "findchar", "u32toa", "atou32", "atofr", "GCDNums", "MakeFrameRate", "HasExtension",
      "ExpandFileName", "AddBackslash", "IsDirectory", "GetFilePieces", "GetDrive", "GetTempName",
      "CheckForDup", "overwrite", "CommaNum", "GetElapsedTime", "KORTimerRead", "CopyData",
      "kormalloc", "korfree", "korfilesize", "LogString", "KORFileOpen", "KORFileCreate",
      "KORFileCreateWithRead", "KORFileClose", "KORFileGetNB", "KORFileGet", "KORFileGet8",
      "KORFileGet16", "KORFileGet32", "KORFileGetLine", "KORFilePutNB", "KORFilePut", "KORFilePut8",
      "KORFilePut16", "KORFilePut32", "KORFileGetBits", "KORFilePutBits", "KORFileBitPos",
      "KORFileByteAlign", "KORFileAlign", "KORFileGetPos", "KORFileSetPos", "KORFileIsInBuffer",
      "KORFileSize", "KORFileAtEnd", "KORFileFlush", "KORFileGetName", "KORFileGetTime",
      "KORFileSetTime", "KORFileErase", "KORFileRename"};
  // Each of these names must be among the exports, whatever the version script says.
  for (const char* name : kFoundation) EXPECT_TRUE(got.count(name)) << name;
}

}  // namespace
