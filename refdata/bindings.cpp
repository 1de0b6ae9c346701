#include "refdata/bindings.h"

namespace vn {

const ListMap* FindList(const ReferenceData& data, std::string_view name) {
  return FindIn(data.Lists, name);
}

const TriggerMap* FindTriggerMap(const ReferenceData& data, std::string_view triggerSet,
                                 std::string_view codeType) {
  const TriggerCodeTypes* types = FindIn(data.Triggers, triggerSet);
  return types == nullptr ? nullptr : FindIn(*types, codeType);
}

const TriggerList* FindTriggerList(const ReferenceData& data, std::string_view triggerSet,
                                   std::string_view codeType, std::string_view value) {
  return FindTriggers(FindTriggerMap(data, triggerSet, codeType), value);
}

const TriggerList* FindTriggers(const TriggerMap* map, std::string_view value) {
  return map == nullptr ? nullptr : FindIn(*map, value);
}

bool DiagnosisTriggers::Bind(const RuleEvaluator* evaluator, const NeedResolver& found) {
  Evaluator = evaluator;
  Map = found.Triggers(need::kCore1Icd);
  return Bound();
}

bool ProcedureTriggers::Bind(const RuleEvaluator* evaluator, const NeedResolver& found) {
  IsBound = false;
  Evaluator = evaluator;
  ProcHier = nullptr;
  Map = found.Triggers(need::kCore1Opcs);
  if (Map == nullptr) return false;
  ProcHier = found.List(need::kProcHier);
  IsBound = Evaluator != nullptr && ProcHier != nullptr;
  return IsBound;
}

bool CodeDeletion::Bind(const NeedResolver& found) {
  IsBound = false;
  Site = nullptr;
  Approach = found.List(need::kApproach);
  if (Approach == nullptr) return false;
  Site = found.List(need::kSite);
  IsBound = Site != nullptr;
  return IsBound;
}

bool CodeDeletion::IsQualifier(std::string_view code) const {
  const ListMap* const lists[] = {Approach, Site};
  return IsQualifierIn(lists, code);
}

bool CombinationReplacer::Bind(const RuleEvaluator* evaluator, const CodeDeletion* deletion,
                               const NeedResolver& found) {
  IsBound = false;
  Evaluator = evaluator;
  Deletion = deletion;
  Table = nullptr;
  if (found.List(need::kApproach) == nullptr || found.List(need::kSite) == nullptr) return false;
  Table = &found.Data().Combinations;
  IsBound = Evaluator != nullptr && Deletion != nullptr;
  return IsBound;
}

bool TraumaTriggers::Bind(const RuleEvaluator* evaluator, const NeedResolver& found) {
  Evaluator = evaluator;
  Opcs = nullptr;
  Mtph = nullptr;
  Icd = found.Triggers(need::kCore4Icd);
  if (Icd == nullptr) return false;
  Opcs = found.Triggers(need::kCore4Opcs);
  if (Opcs == nullptr) return false;
  Mtph = found.List(need::kMtph);
  return Bound();
}

bool BurnTriggers::Bind(const RuleEvaluator* evaluator, const NeedResolver& found) {
  Evaluator = evaluator;
  Hrg6 = nullptr;
  Burns = found.TriggerValues(need::kCore7Burns);
  if (Burns == nullptr) return false;
  Hrg6 = found.Triggers(need::kCore3Hrg6);
  return Bound();
}

bool ExceptionTriggers::Bind(const RuleEvaluator* evaluator, const NeedResolver& found) {
  Evaluator = evaluator;
  Exceptions = found.TriggerValues(need::kCore5Exception);
  return Bound();
}

bool PbcTriggers::Bind(const RuleEvaluator* evaluator, const NeedResolver& found) {
  Evaluator = evaluator;
  Map = found.Triggers(need::kPbc1Icd);
  return Bound();
}

bool SpellHierarchies::Bind(const NeedResolver& found) {
  IsBound = false;
  DiagHier = nullptr;
  Pnco = nullptr;
  ProcHier = found.List(need::kProcHier);
  if (ProcHier == nullptr) return false;
  DiagHier = found.List(need::kDiagHier);
  if (DiagHier == nullptr) return false;
  Pnco = found.List(need::kPnco);
  IsBound = Pnco != nullptr;
  return IsBound;
}

bool SpcTriggers::Bind(const RuleEvaluator* evaluator, const NeedResolver& found) {
  Evaluator = evaluator;
  Uspc3 = nullptr;
  Fallback = nullptr;
  Uspc1 = found.Triggers(need::kUspc1);
  if (Uspc1 == nullptr) return false;
  Uspc3 = found.Triggers(need::kUspc3);
  Fallback = FindTriggers(Uspc3, "SPC3");
  return Bound();
}

bool MakeUnbundlingGroups(const ReferenceData& data, const std::vector<std::string_view>& names,
                          std::vector<UnbundlingGroup>* groups) {
  std::vector<Need> sets;
  sets.reserve(names.size());
  for (std::string_view name : names) sets.push_back(need::Triggers(name, "OPCS"));
  return BindUnbundlingGroups(NeedResolver(data, sets), sets, groups);
}

bool BindUnbundlingGroups(const NeedResolver& found, std::span<const Need> sets,
                          std::vector<UnbundlingGroup>* groups) {
  for (const Need& set : sets) {
    const TriggerMap* map = found.Triggers(set);
    if (map == nullptr) return false;
    UnbundlingGroup group;
    group.Name.assign(set.Name.data(), set.Name.size());
    group.Triggers = map;
    group.IsRehab = set == need::kUrehab;
    groups->push_back(std::move(group));
  }
  return true;
}

bool UnbundlingTriggers::Bind(const RuleEvaluator* evaluator, const CodeDeletion* deletion,
                              const NeedResolver& found) {
  Evaluator = evaluator;
  Deletion = deletion;
  First.clear();
  Second.clear();
  Specialty = nullptr;
  if (!BindUnbundlingGroups(found, need::kUnbundlingFirst, &First)) return false;
  // The specialty triggers are optional: without an "UNPCC" set there are
  // none, but a set without its "TRETSPEF" rows fails.
  if (FindIn(found.Data().Triggers, need::kUnpcc.Name) != nullptr) {
    Specialty = found.Triggers(need::kUnpcc);
    if (Specialty == nullptr) return false;
  }
  if (!BindUnbundlingGroups(found, need::kUnbundlingSecond, &Second)) return false;
  return Evaluator != nullptr && Deletion != nullptr;
}

// Each Make resolves the binding's own needs.
bool DiagnosisTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  return Bind(evaluator, NeedResolver(data, kNeeds));
}
bool ProcedureTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  return Bind(evaluator, NeedResolver(data, kNeeds));
}
bool CodeDeletion::Make(const ReferenceData& data) { return Bind(NeedResolver(data, kNeeds)); }
bool CombinationReplacer::Make(const RuleEvaluator* evaluator, const CodeDeletion* deletion,
                               const ReferenceData& data) {
  return Bind(evaluator, deletion, NeedResolver(data, kNeeds));
}
bool TraumaTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  return Bind(evaluator, NeedResolver(data, kNeeds));
}
bool BurnTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  return Bind(evaluator, NeedResolver(data, kNeeds));
}
bool ExceptionTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  return Bind(evaluator, NeedResolver(data, kNeeds));
}
bool PbcTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  return Bind(evaluator, NeedResolver(data, kNeeds));
}
bool SpellHierarchies::Make(const ReferenceData& data) { return Bind(NeedResolver(data, kNeeds)); }
bool SpcTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  return Bind(evaluator, NeedResolver(data, kNeeds));
}
bool UnbundlingTriggers::Make(const RuleEvaluator* evaluator, const CodeDeletion* deletion,
                              const ReferenceData& data) {
  return Bind(evaluator, deletion, NeedResolver(data, kNeeds));
}

}  // namespace vn
