// varnel explain: each request's reply and the trace of how it was grouped,
// naming the rows of the reference data that decided.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "plugin/explain.h"
#include "tools/commands.h"
#include "tools/tablekeyoption.h"
#include "tools/tracetools.h"

namespace varnel {

int RunExplain(int argc, char** argv) {
  CLI::App app{
      "Groups each request of FILE (JSON lines, or a CSV extract as `varnel group` reads it; standard "
      "input without FILE or with \"-\") against the "
      "data folder DIR and prints its reply, then the trace of its grouping, indented by step: the checks "
      "that failed, the combinations and deleted codes, every trigger search with its gate and entry rules "
      "and the outcome of each rule line, the unbundled HRGs, the candidates, the selection and the "
      "outcome. Facts from the reference data name their table file and row.",
      "varnel explain"};
  std::string folder, keyFile;
  RequestInput input;
  std::vector<std::string> spells;
  bool json = false;
  bool force = false;
  app.add_option("-d,--data", folder, "the data folder (a trailing separator is added if missing)")
      ->required()
      ->type_name("DIR");
  app.add_option("--key-file", keyFile, kKeyFileHelp)->type_name("FILE");
  app.add_flag("--json", json, "one JSON document per request instead of text");
  app.add_option("--spell", spells, "explain only the spell with this Id (may be repeated)")
      ->allow_extra_args(false)
      ->type_name("ID");
  app.add_flag("--force", force, "explain even when preparation reports a failure");
  AddInputOptions(app, &input);
  if (int status = ParseCommand(app, "explain", argc, argv); status >= 0) return status;

  std::shared_ptr<const vn::DataSet> set = PrepareDataSet("explain", folder, keyFile, force);
  if (set == nullptr) return 1;
  std::vector<std::string> requests;
  if (!ReadRequests("explain", input, *set, &requests)) return 1;
  const vn::RowTexts* rows = set->Rows();

  const std::set<std::string> wanted(spells.begin(), spells.end());
  std::size_t shown = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::string spellId = SpellIdOf(requests[i]);
    if (!wanted.empty() && wanted.count(spellId) == 0) continue;
    const vn::Explanation explanation = vn::Explain(*set, requests[i]);
    std::string out;
    if (json) {
      out = vn::ExplanationJson(explanation, rows) + "\n";
    } else {
      if (shown > 0) out += "\n";
      out += "request " + std::to_string(i + 1);
      if (!spellId.empty()) out += ", spell " + spellId;
      out += "\nreply " + explanation.Reply + "\n";
      out += vn::TraceText(explanation.Trace, rows);
    }
    ++shown;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
      std::fprintf(stderr, "varnel explain: error writing the explanation\n");
      return 1;
    }
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "varnel explain: error writing the explanation\n");
    return 1;
  }
  if (!wanted.empty() && shown == 0) {
    std::fprintf(stderr, "varnel explain: no request has the spell asked for\n");
    return 1;
  }
  return 0;
}

}  // namespace varnel
