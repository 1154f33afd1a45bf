#pragma once
// The web-service engines' adapters in the engine factory.

namespace halvory {

// Installs the factories of the web-service adapters (Google, LookSmart, MSN, Yahoo); the program calls it
// through RegisterAllAdapters() at start-up.
void RegisterWebServiceAdapters();

}  // namespace halvory
