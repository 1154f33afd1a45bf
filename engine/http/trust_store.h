#pragma once
// What https requests trust: the transfer library's own CA bundle file, joined with the
// file Settings/extraCaFile names when that is usable, and why it is left out when it is
// not. Used by the request routine; nothing here sends a request.

#include <cstdint>
#include <memory>
#include <string>

namespace halvory::http {

// A joined bundle's file in memory: open while the trust store keeps it or a transfer
// verifies with it, closed with the last of them.
struct CaMemoryFile;

// The trust store: libcurl's own CA bundle file, joined with Settings/extraCaFile when
// that names a usable file. Only the bundle file is handed over (no folder of hashed
// certificates besides it), so that libcurl keeps the store it parsed from the file for
// every later connection of the transfer handle instead of parsing the whole bundle for
// each new one. A joined bundle lives in a file of its own in memory, made again only
// when the extra file changed; each one made has a generation of its own (from 1). The
// process holds one such file: the one a change replaced goes as soon as no transfer
// verifies with it. Its name may then be given to another bundle's file, so a transfer
// handle that meets another generation starts afresh (see TransferHandle::SetCaBundle):
// nothing libcurl kept under a name can stand for another bundle.
struct CaBundle {
  std::string file;                            // empty: the system's bundle alone
  std::shared_ptr<const CaMemoryFile> memory;  // keeps `file` open while it is held
  std::shared_ptr<const std::string> blob;     // the joined bundle when no file could hold it
  std::uint64_t generation = 0;                // 0 with the system's bundle alone
};

// The bundle a request verifies with, and why the extra file named is not in it ("" when
// it is, or when none is named).
struct CaChoice {
  CaBundle bundle;
  std::string problem;  // "is not a plain file", "does not exist", ...
};

// The bundle to verify against for the Settings/extraCaFile of now: the system's alone
// when none is named; the system's joined with the named file when it is usable, else
// the system's alone and why (told to the event log once for each file and problem).
// The file is read again only when it changed.
CaChoice CurrentCaChoice();

// libcurl's own CA bundle file, as built in; empty when it has none.
const std::string& SystemCaFile();

// Whether a transfer that failed with the transfer library's error `code` failed on the
// server's certificate or the trust store, where a CA file left out may be the cause.
bool IsTrustFailure(int code);

}  // namespace halvory::http
