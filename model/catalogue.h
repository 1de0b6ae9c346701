// Fixed vocabularies built before any export runs: the data-item catalogue
// (which names are single- and which multi-valued), the message table and
// the section table.
#ifndef VN_MODEL_CATALOGUE_H_
#define VN_MODEL_CATALOGUE_H_

#include <cstdint>
#include <string_view>

namespace vn {

enum ItemKind : int32_t {
  kItemUnknown = 0,  // not in the catalogue
  kItemSingle = 1,   // held in a record's Fields
  kItemList = 2,     // held in a record's Lists
};

// The kind of a data item, kItemUnknown for names the catalogue lacks.
ItemKind DataItemKind(std::string_view name);

// Number of names the catalogue holds (87).
int DataItemCount();

// Text of a MessageId; the empty text for numbers outside the table.
std::string_view MessageText(int32_t messageId);

// The free-text messages (GroupingError::FreeText), which travel whole in
// the error's value instead of by number.
inline constexpr std::string_view kTextUnknownMode =
    "Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL";
inline constexpr std::string_view kTextInternalError = "Internal grouping processor error";
inline constexpr std::string_view kTextNacNotPrepared = "NAC Processor has not been initalised";
inline constexpr std::string_view kTextRenalNotPrepared = "Renal Processor has not been initalised";
inline constexpr std::string_view kTextExceptionInChapterU = "Global exception grouped to chaper U";
inline constexpr std::string_view kTextZeroEpisodeSpell = "Zero episode spell";
inline constexpr std::string_view kTextAgeInEveryEpisode = "Age must be present in every episode";

// Text of a SectionId ("episode", "spell"); empty outside the table.
std::string_view SectionText(int32_t sectionId);

}  // namespace vn

#endif  // VN_MODEL_CATALOGUE_H_
