// Rule evaluation and trigger search on a representative in-memory rule
// set: an adult episode with a dozen diagnoses and eight procedures, some
// with site and approach qualifiers, against rules of every common type.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/ruleevaluator.h"
#include "engine/triggers.h"
#include "model/catalogue.h"
#include "model/record.h"
#include "refdata/bindings.h"
#include "refdata/referencedata.h"
#include "refdata/tablerows.h"

namespace vn {
namespace {

std::string Code(char letter, int number) {
  std::string code(1, letter);
  std::string digits = std::to_string(number);
  code.append(3 - std::min<std::size_t>(3, digits.size()), '0');
  code += digits;
  return code;
}

RuleLine Line(RuleType type, std::string item, const ListMap* list, int32_t from = 1, int32_t to = 99,
              int16_t threshold = 0) {
  RuleLine line;
  line.Type = type;
  line.DataItem = std::move(item);
  line.List = list;
  line.From = from;
  line.To = to;
  line.Threshold = threshold;
  DeriveRuleLine(line);
  return line;
}

struct Bench {
  ReferenceData data;
  RuleEvaluator evaluator;
  ProcedureTriggers procedures;
  GroupingRecord episode;
  std::vector<const RuleSet*> rules;  // one per benchmarked rule kind
  const TriggerList* triggers = nullptr;

  const RuleSet* Rule(const std::string& name, std::vector<RuleLine> lines) {
    RuleSet& rule = data.Rules[name];
    rule.Name = name;
    rule.Lines = std::move(lines);
    return &rule;
  }

  Bench() {
    ListMap& approach = data.Lists["Approach"];
    ListMap& site = data.Lists["Site"];
    for (int i = 0; i < 10; ++i) approach[Code('Y', 530 + i)] = -1;
    for (int i = 0; i < 40; ++i) site[Code('Z', 900 + i)] = -1;
    ListMap& procHier = data.Lists["ProcHier"];
    for (int i = 0; i < 2000; ++i) procHier[Code('K', i % 1000) + std::to_string(i / 1000)] = i % 97;
    ListMap& complications = data.Lists["Complications"];
    for (int i = 0; i < 3000; ++i) complications[Code('E', i % 1000) + std::to_string(i / 1000)] = 1 + i % 4;
    ListMap& adults = data.Lists["Adult"];
    for (int age = 19; age <= 120; ++age) adults[std::to_string(age)] = -1;
    ListMap& children = data.Lists["Child"];
    for (int age = 0; age <= 18; ++age) children[std::to_string(age)] = -1;
    ListMap& chain = data.Lists["Chain"];
    for (int i = 0; i < 200; ++i) chain[Code('K', i) + "0"] = 1;
    for (int i = 0; i < 40; ++i) chain[Code('Z', 900 + i)] = 2;
    for (int i = 0; i < 10; ++i) chain[Code('Y', 530 + i)] = 3;
    ListMap& sites = data.Lists["Sites"];
    for (int i = 20; i < 40; ++i) sites[Code('Z', 900 + i)] = -1;

    const RuleSet* always = Rule("Always", {Line(RuleType::True, "", nullptr)});
    const RuleSet* adult = Rule("Adult", {Line(RuleType::DataItemInList, "Age", &adults)});
    const RuleSet* child = Rule("Child", {Line(RuleType::DataItemInList, "Age", &children)});
    const RuleSet* cc = Rule("Complicated", {Line(RuleType::DataItemInList, "Age", &adults),
                                             Line(RuleType::DataItemInList, "Diagnosis", &complications, 2, 99)});
    const RuleSet* nested = Rule("Chain", {Line(RuleType::NestedDataItemInList, "Procedure", &chain, 1, 99, 3)});
    const RuleSet* sum = Rule("Burden", {Line(RuleType::SumListValues, "Diagnosis", &complications, 2, 99, 12)});
    const RuleSet* distinct =
        Rule("DistinctBurden", {Line(RuleType::SumDistinctValues, "Diagnosis", &complications, 2, 99, 12)});
    const RuleSet* relative = Rule("SiteAfter", {Line(RuleType::RelDataItemInList, "Procedure", &sites)});
    const RuleSet* other = Rule("OtherProcedure", {Line(RuleType::AllDataItemInList, "Procedure", &procHier)});
    const RuleSet* noCc = Rule("Missing", {Line(RuleType::DataItemInList, "Diagnosis", &children, 2, 99)});
    rules = {adult, cc, nested, sum, distinct, relative, other};

    // The dominant procedure's triggers: a child group, then the adult
    // entries from the most to the least specific.
    TriggerList& list = data.Triggers["Core1"]["OPCS"][Code('K', 40) + "1"];
    AppendTriggerRow(list, child, TriggerEntry{"EA10A", "", nested});
    AppendTriggerRow(list, child, TriggerEntry{"EA10B", "", always});
    for (auto [hrg, rule] : {std::pair{"EA11A", noCc}, std::pair{"EA11B", distinct}, std::pair{"EA11C", relative},
                             std::pair{"EA11D", cc}, std::pair{"EA11E", always}}) {
      AppendTriggerRow(list, adult, TriggerEntry{hrg, "", rule});
    }
    triggers = &list;

    evaluator.BindQualifierLists(data);
    procedures.Make(&evaluator, data);

    episode.Fields.Set("Age", "54");
    episode.Fields.Set("SEX", "2");
    TextList& diagnoses = episode.Lists.Get("Diagnosis");
    diagnoses = {"I219", "E1100", "E0051", "J449", "E0101", "N179", "E0152", "I10X", "E7801", "Z867", "E0031",
                 "R69X"};
    TextList& codes = episode.Lists.Get("Procedure");
    codes = {"K0401", "Z920", "Y530", "K0100", "Z905", "K0751", "Y531", "X0010"};
    episode.Fields.Set("GateTriggerField", "Procedure");
    episode.Fields.Set("GateTriggerPos", "0");
    episode.Fields.Set("DGVP", "K0401");
  }
};

Bench& Shared() {
  static Bench* bench = new Bench();
  return *bench;
}

// Argument: 0 single-valued membership, 1 windowed diagnosis membership,
// 2 nested chain, 3 sum, 4 distinct sum, 5 relative, 6 all (with "Old").
void BM_Evaluate(benchmark::State& state) {
  Bench& bench = Shared();
  const RuleSet* rule = bench.rules[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench.evaluator.Evaluate(rule, bench.episode, false));
  }
}
BENCHMARK(BM_Evaluate)->DenseRange(0, 6);

void BM_MatchTriggers(benchmark::State& state) {
  Bench& bench = Shared();
  TriggerMatch match;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MatchTriggers(bench.evaluator, bench.episode, *bench.triggers, true, &match));
  }
}
BENCHMARK(BM_MatchTriggers);

void BM_DeriveProcHrg(benchmark::State& state) {
  Bench& bench = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(DeriveProcHrg(bench.procedures, bench.episode));
  }
}
BENCHMARK(BM_DeriveProcHrg);

}  // namespace
}  // namespace vn
