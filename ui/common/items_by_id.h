#pragma once
// Items of the document found by their ids.

#include <memory>
#include <vector>

#include "engine/halvory_doc.h"

namespace halvory::ui {

// The selected rows' items, found by id (items that left the document are skipped).
std::vector<std::shared_ptr<Bump>> ItemsWithIds(const BumpList& items, const std::vector<int>& ids);

}  // namespace halvory::ui
