/*
 * Matches and lists setting names straight from kCardModels, so a new row reaches both.
 */
#include "pc/card_models.h"

namespace pc {

std::optional<SoundCardModel> SoundCardModelByName(const std::string& name) {
  for (const CardModelFacts& facts : kCardModels) {
    // The match is case-sensitive: "SB" finds nothing.
    if (name == facts.setting) return facts.model;
  }
  return std::nullopt;
}

std::string SoundCardSettingNames() {
  std::string names;
  // Only the first name goes without a comma before it.
  for (const CardModelFacts& facts : kCardModels)
    names += (names.empty() ? "" : ", ") + std::string(facts.setting);
  return names;
}

}  // namespace pc
