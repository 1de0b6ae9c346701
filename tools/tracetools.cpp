#include "tools/tracetools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include <rapidjson/document.h>

namespace varnel {

int ParseCommand(CLI::App& app, const char* command, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 0; --i) args.emplace_back(argv[i]);
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "varnel %s: %s\nRun 'varnel %s --help' for the options.\n", command, error.what(), command);
    return 2;
  }
  return -1;
}

std::shared_ptr<const vn::DataSet> PrepareDataSet(const char* command, const std::string& folder, bool force) {
  vn::LoadReport report;
  std::shared_ptr<const vn::DataSet> set = vn::DataSet::Prepare(folder, &report);
  if (set == nullptr || (!set->Prepared() && !force)) {
    std::fprintf(stderr,
                 "varnel %s: preparation with the data folder '%s' failed (run 'varnel tables check %s' "
                 "to find out why)\n",
                 command, folder.c_str(), folder.c_str());
    return nullptr;
  }
  if (!set->Prepared()) {
    std::fprintf(stderr, "varnel %s: warning: preparation with '%s' reported a failure; going on (--force)\n",
                 command, folder.c_str());
  }
  return set;
}

bool ReadRequestLines(const char* command, const std::string& file, std::vector<std::string>* requests) {
  std::ifstream opened;
  std::istream* in = &std::cin;
  if (!file.empty() && file != "-") {
    opened.open(file, std::ios::binary);
    if (!opened) {
      std::fprintf(stderr, "varnel %s: cannot open '%s': %s\n", command, file.c_str(), std::strerror(errno));
      return false;
    }
    in = &opened;
  }
  std::string line;
  while (std::getline(*in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    requests->push_back(line);
  }
  if (in->bad()) {
    std::fprintf(stderr, "varnel %s: error reading '%s'\n", command, file.empty() ? "standard input" : file.c_str());
    return false;
  }
  return true;
}

std::string SpellIdOf(const std::string& request) {
  rapidjson::Document document;
  document.Parse(request.c_str(), request.size());
  if (document.HasParseError() || !document.IsObject()) return std::string();
  const auto spell = document.FindMember("Spell");
  if (spell == document.MemberEnd() || !spell->value.IsObject()) return std::string();
  const auto id = spell->value.FindMember("Id");
  if (id == spell->value.MemberEnd() || !id->value.IsString()) return std::string();
  return std::string(id->value.GetString(), id->value.GetStringLength());
}

}  // namespace varnel
