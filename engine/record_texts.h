#pragma once
// The records of a download as the wizard takes them (see Bump::HoldDownloadedTexts).
//
// A download's readers fill each record from the engine's reply through the reply texts'
// gate (see engine/reply_text.h): every name only shown (the account's name and market, a
// category's, a campaign's or an ad group's name, a creative's headline and description
// lines) is one line of at most texts::kMaxShownCharacters characters, and every other
// text of the engine's, which the program sends back to it or compares (the ids, the
// keyword, its match type and address, a creative's addresses, an account's site, a
// maximum bid, a page marker), is never changed: a record that would hold one that is not
// already one line of at most texts::kMaxValueCharacters characters is marked
// (refusedValue), and is taken out of its list here. The texts that are the user's own,
// which the download copies into its keyword records (login, password, client user name,
// developer token, master account), are left as they are.

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/records.h"

namespace halvory {

// Takes the marked records out of the list, the order of the rest kept; returns how many
// were taken out.
template <class Record>
std::size_t HoldEngineTexts(std::vector<std::unique_ptr<Record>>& list) {
  return std::erase_if(list,
                       [](const std::unique_ptr<Record>& record) { return record->refusedValue; });
}

}  // namespace halvory
