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

bool DiagnosisTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  Evaluator = evaluator;
  Map = FindTriggerMap(data, "Core1", "ICD");
  return Bound();
}

bool ProcedureTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  IsBound = false;
  Evaluator = evaluator;
  ProcHier = nullptr;
  Map = FindTriggerMap(data, "Core1", "OPCS");
  if (Map == nullptr) return false;
  ProcHier = FindList(data, "ProcHier");
  IsBound = Evaluator != nullptr && ProcHier != nullptr;
  return IsBound;
}

bool CodeDeletion::Make(const ReferenceData& data) {
  IsBound = false;
  Site = nullptr;
  Approach = FindList(data, "Approach");
  if (Approach == nullptr) return false;
  Site = FindList(data, "Site");
  IsBound = Site != nullptr;
  return IsBound;
}

bool CodeDeletion::IsQualifier(std::string_view code) const {
  const ListMap* const lists[] = {Approach, Site};
  return IsQualifierIn(lists, code);
}

bool CombinationReplacer::Make(const RuleEvaluator* evaluator, const CodeDeletion* deletion,
                               const ReferenceData& data) {
  IsBound = false;
  Evaluator = evaluator;
  Deletion = deletion;
  Site = nullptr;
  Table = nullptr;
  Approach = FindList(data, "Approach");
  if (Approach == nullptr) return false;
  Site = FindList(data, "Site");
  if (Site == nullptr) return false;
  Table = &data.Combinations;
  IsBound = Evaluator != nullptr && Deletion != nullptr;
  return IsBound;
}

bool TraumaTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  Evaluator = evaluator;
  Opcs = nullptr;
  Mtph = nullptr;
  Icd = FindTriggerMap(data, "Core4", "ICD");
  if (Icd == nullptr) return false;
  Opcs = FindTriggerMap(data, "Core4", "OPCS");
  if (Opcs == nullptr) return false;
  Mtph = FindList(data, "MTPH");
  return Bound();
}

bool BurnTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  Evaluator = evaluator;
  Hrg6 = nullptr;
  Burns = FindTriggerList(data, "Core7", "Default", "0");
  if (Burns == nullptr) return false;
  Hrg6 = FindTriggerMap(data, "Core3", "HRG6");
  return Bound();
}

bool ExceptionTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  Evaluator = evaluator;
  Exceptions = FindTriggerList(data, "Core5", "Default", "0");
  return Bound();
}

bool PbcTriggers::Make(const RuleEvaluator* evaluator, const ReferenceData& data) {
  Evaluator = evaluator;
  Map = FindTriggerMap(data, "PBC1", "ICD");
  return Bound();
}

bool Abp1Triggers::Make(const ReferenceData& data) {
  Map = FindTriggerMap(data, "ABP1", "HRG7");
  return Map != nullptr;
}

bool SpellHierarchies::Make(const ReferenceData& data) {
  IsBound = false;
  DiagHier = nullptr;
  Pnco = nullptr;
  ProcHier = FindList(data, "ProcHier");
  if (ProcHier == nullptr) return false;
  DiagHier = FindList(data, "DiagHier");
  if (DiagHier == nullptr) return false;
  Pnco = FindList(data, "PNCO");
  IsBound = Pnco != nullptr;
  return IsBound;
}

bool SpcTriggers::Make(const RuleEvaluator* evaluator, const CodeDeletion* deletion, const ReferenceData& data) {
  Evaluator = evaluator;
  Deletion = deletion;
  Uspc3 = nullptr;
  Uspc1 = FindTriggerMap(data, "USPC1", "TRETSPEF");
  if (Uspc1 == nullptr) return false;
  Uspc3 = FindTriggerMap(data, "USPC3", "SPC");
  return Bound();
}

bool MakeUnbundlingGroups(const ReferenceData& data, const std::vector<std::string_view>& names,
                          std::vector<UnbundlingGroup>* groups) {
  for (std::string_view name : names) {
    const TriggerMap* map = FindTriggerMap(data, name, "OPCS");
    if (map == nullptr) return false;
    UnbundlingGroup group;
    group.Name.assign(name.data(), name.size());
    group.Triggers = map;
    group.IsRehab = name == "Urehab";
    groups->push_back(std::move(group));
  }
  return true;
}

bool UnbundlingTriggers::Make(const RuleEvaluator* evaluator, const CodeDeletion* deletion,
                              const ReferenceData& data) {
  Evaluator = evaluator;
  Deletion = deletion;
  First.clear();
  Second.clear();
  Specialty = nullptr;
  if (!MakeUnbundlingGroups(data, {"Uassess", "UChem1", "UChem2", "UDrugs", "URad"}, &First)) return false;
  if (const TriggerCodeTypes* unpcc = FindIn(data.Triggers, "UNPCC")) {
    Specialty = FindIn(*unpcc, "TRETSPEF");
    if (Specialty == nullptr) return false;
  }
  if (!MakeUnbundlingGroups(data, {"URadiot1", "URadiot2", "Urehab", "URenal"}, &Second)) return false;
  return Evaluator != nullptr && Deletion != nullptr;
}

}  // namespace vn
