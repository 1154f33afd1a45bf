// halvory-fake-engines: serves every engine's fake on 127.0.0.1 and points the
// "Endpoints" settings of the profile at them (and the "Links" settings at the pages the
// program's links open), until SIGINT or SIGTERM. Engines reached
// over https are served with a test CA of its own, made in "fake-engines-tls" beside the
// profile and named in the profile's Settings/extraCaFile; the CA's key is deleted once
// the server's certificate is signed.

#include <pthread.h>
#include <signal.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/profile.h"
#include "tests/fakes/engine_fakes.h"

namespace {

constexpr char kUsage[] =
    "usage: halvory-fake-engines [--profile PATH] [--report-folder DIR] [--once]\n"
    "  --profile PATH        write the endpoints to the profile file PATH instead of the user's\n"
    "  --report-folder DIR   keep the analytics reports in DIR (Analytics/reportPath)\n"
    "  --once                start the fakes, write the endpoints and exit\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace halvory;
  std::string profilePath;
  std::string reportFolder;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--once") {
      once = true;
    } else if (arg == "--profile" && i + 1 < argc) {
      profilePath = argv[++i];
    } else if (arg == "--report-folder" && i + 1 < argc) {
      reportFolder = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }

  // Blocked before any server thread starts, so only sigwait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    if (!profilePath.empty())
      platform::SetAppProfile(std::make_shared<platform::FileProfile>(profilePath));
    else
      profilePath = platform::DefaultProfilePath();
    const std::string tlsDir =
        (std::filesystem::absolute(profilePath).parent_path() / "fake-engines-tls").string();
    const fakes::TestCertificates certificates = fakes::MakeTestCertificates(tlsDir);
    auto running =
        fakes::StartEngineFakes(fakes::EngineFakes(), platform::AppProfile(), certificates);
    if (!reportFolder.empty() &&
        !platform::AppProfile().WriteString("Analytics", "reportPath", reportFolder))
      throw std::runtime_error("cannot write Analytics/reportPath to the profile");
    if (running.empty()) std::cout << "No engine fakes are registered yet.\n";
    for (const auto& engine : running) {
      std::cout << engine.fake.name << ":";
      for (const auto& host : engine.fake.hosts)
        std::cout << ' ' << host.key << '=' << engine.ServerOf(host.key).BaseUrl();
      std::cout << '\n';
    }
    std::cout << "Test CA in " << certificates.caFile << '\n';
    std::cout << "Endpoints written to " << profilePath << std::endl;
    if (once) return 0;

    std::cout << "Serving until Ctrl-C." << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cout << "Stopping." << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "halvory-fake-engines: " << e.what() << std::endl;
    return 1;
  }
}
