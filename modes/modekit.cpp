#include "modes/modekit.h"

#include "engine/fieldkeys.h"

namespace vn {
namespace {

void Publish(FieldNames names, FieldNameList& list) { list.assign(names.begin(), names.end()); }

// The keys view the description's names, which live as long as the process.
void Resolve(FieldNames names, OutputFieldList& list) {
  list.clear();
  for (std::string_view name : names) list.push_back(ResolveOutputField(FieldKey(name)));
}

}  // namespace

void ModeBase::ClearFieldLists() {
  outputSpell_.clear();
  outputEpisode_.clear();
  inputSpell_.clear();
  inputEpisode_.clear();
  resolvedSpell_.clear();
  resolvedEpisode_.clear();
}

bool ModeBase::Prepare(ReferenceData& data) {
  state_ = Preparation::kStopped;
  ClearFieldLists();
  ResetBindings();
  const NeedResolver found(data, description_.Needs);
  firstMissing_ = found.FirstMissing();
  const bool bound = Bind(data, found);
  if (!bound || !found.Complete()) return false;
  Publish(description_.InputEpisodeFields, inputEpisode_);
  Publish(description_.OutputEpisodeFields, outputEpisode_);
  Publish(description_.OutputSpellFields, outputSpell_);
  Resolve(description_.OutputEpisodeFields, resolvedEpisode_);
  Resolve(description_.OutputSpellFields, resolvedSpell_);
  state_ = Preparation::kComplete;
  return true;
}

bool ModeBase::Group(SpellData& spell) const {
  if (!GroupSpell(spell)) return false;
  SettleOutcome(spell);
  return true;
}

bool ModeBase::SettleRecord(GroupingRecord& record) const {
  const std::string_view hrg = record.Fields.ValueOr(Field<"HRG">());
  if (hrg == kErrorHrg || (hrg.empty() && !Prepared())) record.Success = false;
  return record.Success;
}

void ModeBase::SettleOutcome(SpellData& spell) const {
  bool everyRecord = true;
  for (GroupingRecord& record : spell.Episodes) everyRecord = SettleRecord(record) && everyRecord;
  if (spell.Spell.Fields.ValueOr(Field<"HRG">()) == kErrorHrg) spell.Spell.Success = false;
  if (description_.SpellNeedsEveryRecord && !everyRecord) spell.Spell.Success = false;
}

std::unique_ptr<EpisodeValidator> ModeBase::MakeValidator(const ReferenceData& data) const {
  auto validator = std::make_unique<EpisodeValidator>(&data.ValidationLists);
  validator->AddFields(description_.Checks);
  return validator;
}

}  // namespace vn
