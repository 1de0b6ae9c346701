#include "modes/registry.h"

#include "modes/acc/accprocessor.h"
#include "modes/apc/apcprocessor.h"
#include "modes/em/emprocessor.h"
#include "modes/nac/nacprocessor.h"
#include "modes/ncc/nccprocessor.h"
#include "modes/pcc/pccprocessor.h"
#include "modes/renal/renalprocessor.h"

namespace vn {
namespace {

template <class Mode>
std::unique_ptr<ModeBase> Make() {
  return std::make_unique<Mode>();
}

constexpr ModeEntry kModes[] = {
    {"NRD", Make<RenalProcessor>}, {"NAC", Make<NACProcessor>}, {"APC", Make<APCProcessor>},
    {"NCC", Make<NCCProcessor>},   {"ACC", Make<ACCProcessor>}, {"EM", Make<EMProcessor>},
    {"PCC", Make<PCCProcessor>},
};

constexpr std::string_view kSchemaOrder[] = {"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"};

}  // namespace

std::span<const ModeEntry> RegisteredModes() { return kModes; }

std::span<const std::string_view> SchemaModeOrder() { return kSchemaOrder; }

std::vector<std::unique_ptr<ModeBase>> MakeModeSet() {
  std::vector<std::unique_ptr<ModeBase>> modes;
  modes.reserve(std::size(kModes));
  for (const ModeEntry& entry : kModes) modes.push_back(entry.Make());
  return modes;
}

}  // namespace vn
