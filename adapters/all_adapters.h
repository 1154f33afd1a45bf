#pragma once

namespace halvory {

// Installs the factory of every engine adapter built so far; the program calls it once
// at start-up, before the first item is built. Engines without an adapter of their own
// stay items of their table row.
void RegisterAllAdapters();

}  // namespace halvory
