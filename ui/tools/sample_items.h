#pragma once
// The items of the sample document that scripts/run opens: for each engine that works
// against halvory-fake-engines, the account its fake knows and a few keywords whose
// landscapes start below target, so Start All shows a check, a change and a re-check.
// A new engine adds one block to the table in sample_items.cpp.

#include "engine/halvory_doc.h"

namespace halvory::ui {

BumpList SampleItems();

}  // namespace halvory::ui
