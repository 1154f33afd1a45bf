#pragma once
// The engine's texts in the records of a download, held as engine/texts.h says before
// anything takes them from the download (see Bump::HoldDownloadedTexts).
//
// A record's names are only shown: the account's name and market, a category's, a
// campaign's or an ad group's name (and the campaign name an ad group or keyword carries),
// a creative's headline and description lines. Each becomes one line of at most
// texts::kMaxShownCharacters characters. Every other text of the engine's is sent back to
// it or compared: the ids, the keyword, its match type and address, a creative's
// addresses, an account's site, a maximum bid, a page marker. Such a text is never changed:
// a record where one is not already one line of at most texts::kMaxValueCharacters
// characters is taken out of its list. The texts that are the user's own, which the
// download copies into its keyword records (login, password, client user name, developer
// token, master account), are left as they are.

#include <cstddef>

#include "engine/records.h"

namespace halvory {

// Holds the texts of each record of the list; returns how many records were taken out.
std::size_t HoldEngineTexts(AccountList& list);
std::size_t HoldEngineTexts(CategoryList& list);
std::size_t HoldEngineTexts(CampaignList& list);
std::size_t HoldEngineTexts(AdGroupList& list);
std::size_t HoldEngineTexts(CreativeList& list);
std::size_t HoldEngineTexts(KeywordList& list);

}  // namespace halvory
