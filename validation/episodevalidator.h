// Field checks of a record against the validation lists.
#ifndef VN_VALIDATION_EPISODEVALIDATOR_H_
#define VN_VALIDATION_EPISODEVALIDATOR_H_

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "model/record.h"
#include "refdata/referencedata.h"
#include "refdata/shortcodeset.h"

namespace vn {

struct FieldCheck {
  std::string Name;               // data item tested (and the error's field unless ReportAs)
  const ValueSet* List = nullptr;  // allowed values; none accepts any value
  std::string ListName;            // its name in ValidationLists, for the trace
  bool Optional = false;           // a missing field, missing list or empty value is accepted
  ItemKind Kind = kItemUnknown;    // catalogue kind of Name, fixed when added
  std::string Replacement;         // written over an invalid value when non-empty
  std::string ReportAs;            // single-valued only: errors name this field instead
  std::string InvalidFlag;         // single-valued only: field set to "F" on an invalid value
  uint32_t NameHash = 0;           // FieldNameHash of Name, fixed when added
  int16_t NameNumber = -1;         // FieldNumberOf Name, fixed when added
  // The list packed, when every value of it is of at most 7 bytes
  // (refdata/shortcodeset.h): every check of the list reads it instead.
  std::shared_ptr<const PackedCodeSet> Packed;
  // Otherwise a large list's short values laid out flat, for the
  // multi-valued items whose codes are checked by the dozen.
  std::shared_ptr<const ShortCodeSet> Flat;

  // The record key of Name.
  FieldKey Key() const { return FieldKey(Name, NameHash, NameNumber); }
};

// One field check as a mode declares it, e.g.
//   {.Field = "PerWtBand", .List = "PerWtBand", .ReportAs = "PerWt"}
struct FieldCheckSpec {
  std::string_view Field = {};        // data item tested
  std::string_view List = {};         // validation list; empty: any value is allowed
  bool Optional = false;              // a missing field or an empty value is accepted
  std::string_view Replacement = {};  // written over an invalid value
  std::string_view ReportAs = {};     // single-valued only: errors name this field instead
  std::string_view InvalidFlag = {};  // single-valued only: field set to "F" on an invalid value
};

class EpisodeValidator {
 public:
  explicit EpisodeValidator(const ValidationListTable* lists) : lists_(lists) {}
  virtual ~EpisodeValidator() = default;

  // Section id put into every error this validator makes: 0, "episode".
  virtual int32_t Section() const { return kSectionEpisode; }

  // Appends a check. An empty list name means any value is allowed; a list
  // name the table lacks makes the call return false and add nothing.
  bool AddField(std::string_view name, std::string_view listName, bool optional,
                std::string_view replacement = {}, std::string_view reportAs = {},
                std::string_view invalidFlag = {});
  bool AddField(const FieldCheckSpec& check) {
    return AddField(check.Field, check.List, check.Optional, check.Replacement, check.ReportAs, check.InvalidFlag);
  }
  // Adds every check of `checks` in order (those whose list is missing are left out).
  void AddFields(std::span<const FieldCheckSpec> checks) {
    for (const FieldCheckSpec& check : checks) AddField(check);
  }

  // Asks for the memory that Validate's probes of the record's codes in
  // the large lists will read, so that their cache misses overlap with
  // whatever the caller does before validating. Changes nothing else.
  void Prefetch(const GroupingRecord& record) const;

  // Runs every check in order of addition; never stops early. May insert
  // missing required fields empty, replace invalid values and set the
  // invalid flag field. True when this call added no error.
  bool Validate(GroupingRecord& record) const;

  const std::vector<FieldCheck>& Checks() const { return checks_; }

 private:
  const ValidationListTable* lists_;
  std::vector<FieldCheck> checks_;
};

// The whole-spell checks: errors in section 1, "spell".
class SpellValidator : public EpisodeValidator {
 public:
  using EpisodeValidator::EpisodeValidator;
  int32_t Section() const override { return kSectionSpell; }

  // Fields that must agree between consecutive episodes of a spell, as
  // keys made once (their names' texts must outlive the validator).
  std::vector<FieldKey> ConsistentFields;
  // The most episodes a spell may have.
  int32_t MaxEpisodes = std::numeric_limits<int32_t>::max();

  // The whole-spell checks (episode count, consistency, age, unique
  // identifiers), then this validator's own field checks on the spell
  // record (validation/spellvalidator.cpp).
  bool ValidateSpell(SpellData& spell) const;
};

}  // namespace vn

#endif  // VN_VALIDATION_EPISODEVALIDATOR_H_
