#include "engine/http/trust_store.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "engine/event_log.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace halvory::http {
namespace {

// A CA file is a few hundred kilobytes; anything much larger is not one.
constexpr std::size_t kMaxCaFileBytes = 4u << 20;

// What the extra file was when it was last read: its path and what stat said of it, so
// that the file is read again only when it changed.
struct CaFileIdentity {
  std::string path;
  int statError = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changedNs = 0;
  mode_t mode = 0;
  bool operator==(const CaFileIdentity&) const = default;
};

CaFileIdentity IdentityOf(const std::string& path) {
  CaFileIdentity identity;
  identity.path = path;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    identity.statError = errno;
    return identity;
  }
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.changedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       st.st_mtim.tv_nsec;
  identity.mode = st.st_mode;
  return identity;
}

std::mutex caMutex;
bool caKeptValid = false;
CaFileIdentity caKeptIdentity;
CaChoice caKept;
std::uint64_t caGenerations = 0;

// Whether `pem` holds certificates as the TLS library reads a CA file: every PEM block
// well formed, and at least one certificate or revocation list. One broken block makes
// the library refuse the whole bundle, so such a file is never joined to it.
std::string PemProblem(const std::string& pem) {
  if (pem.empty()) return "is empty";
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!in) return "cannot be read (out of memory)";
  STACK_OF(X509_INFO)* infos =
      PEM_X509_INFO_read_bio(in, nullptr, nullptr, const_cast<char*>(""));
  BIO_free(in);
  ERR_clear_error();
  if (!infos) return "holds a broken PEM block";
  int found = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 || info->crl) ++found;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return found > 0 ? std::string() : "holds no PEM certificate";
}

}  // namespace

struct CaMemoryFile {
  int fd = -1;
  std::string path;  // a name that opens it
  CaMemoryFile() = default;
  CaMemoryFile(const CaMemoryFile&) = delete;
  CaMemoryFile& operator=(const CaMemoryFile&) = delete;
  ~CaMemoryFile() {
    if (fd >= 0) close(fd);
  }
};

namespace {

// A file in memory holding `bytes`; null when none can be made.
std::shared_ptr<const CaMemoryFile> MemoryFileWith(const std::string& bytes) {
  auto file = std::make_shared<CaMemoryFile>();
  file->fd = memfd_create("halvory-ca-bundle", MFD_CLOEXEC);
  if (file->fd < 0) return nullptr;
  file->path = "/proc/self/fd/" + std::to_string(file->fd);
  if (!platform::WriteAll(file->fd, bytes) || access(file->path.c_str(), R_OK) != 0) return nullptr;
  return file;
}

// Tells the event log once for each file and problem that the extra CA file is left out.
void SayCaProblemOnce(const std::string& path, const std::string& problem) {
  try {
    SayOnceInEventLog("Settings/extraCaFile\n" + path + '\n' + problem,
                      "Settings/extraCaFile \"" + path + "\" " + problem +
                          ": https requests verify against the system's CAs alone.");
  } catch (...) {
    // An entry that cannot be written is dropped.
  }
}

// The bundle to verify against when Settings/extraCaFile names a file: the system's
// joined with it when it is usable, else the system's alone and why.
CaChoice ChooseCaBundle(const std::string& extraPath) {
  std::lock_guard lock(caMutex);
  CaFileIdentity identity = IdentityOf(extraPath);
  if (caKeptValid && identity == caKeptIdentity) return caKept;
  // The bundle of the file as it was goes first (transfers still using it keep it).
  caKept = CaChoice{};
  caKeptValid = false;
  CaChoice choice;
  std::string extra;
  choice.problem = identity.statError == ENOENT
                       ? "does not exist"
                       : platform::ReadPlainFile(extraPath, kMaxCaFileBytes, extra);
  if (choice.problem.empty()) choice.problem = PemProblem(extra);
  if (choice.problem.empty()) {
    std::string bundle;
    if (!SystemCaFile().empty() &&
        !platform::ReadPlainFile(SystemCaFile(), kMaxCaFileBytes, bundle).empty())
      bundle.clear();
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    bundle += extra;
    choice.bundle.memory = MemoryFileWith(bundle);
    if (choice.bundle.memory)
      choice.bundle.file = choice.bundle.memory->path;
    else
      choice.bundle.blob = std::make_shared<const std::string>(std::move(bundle));
    choice.bundle.generation = ++caGenerations;
  } else {
    SayCaProblemOnce(extraPath, choice.problem);
  }
  caKeptIdentity = std::move(identity);
  caKept = choice;
  caKeptValid = true;
  return choice;
}

}  // namespace

CaChoice CurrentCaChoice() {
  const std::string extraCa = platform::AppProfile().GetString("Settings", "extraCaFile", "");
  return extraCa.empty() ? CaChoice{} : ChooseCaBundle(extraCa);
}

const std::string& SystemCaFile() {
  static const std::string file = [] {
    std::string path;
    if (CURL* handle = curl_easy_init()) {
      char* name = nullptr;
      if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &name) == CURLE_OK && name) path = name;
      curl_easy_cleanup(handle);
    }
    return path;
  }();
  return file;
}

bool IsTrustFailure(int code) {
  return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION ||
         code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR;
}

}  // namespace halvory::http
