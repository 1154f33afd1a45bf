#include "engine/http/status_trace.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

#include "engine/event_log.h"
#include "engine/http/request.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace halvory {
namespace {

constexpr std::size_t kTraceChars = 95;  // a 96-character buffer with its terminator
constexpr std::size_t kReportMessageChars = 98;

// The status trace: the code of the last status, and the name or address that the last
// status carrying one (10, 11) came with. Every request writes several statuses from
// every worker, so most are one store of their code; only those with a text take the
// lock, under which the text and its code are written together and the trace is read.
constexpr int kNoStatus = std::numeric_limits<int>::min();
std::atomic<int> lastStatusCode{kNoStatus};
std::mutex traceMutex;
char lastStatusInfo[kTraceChars + 1];  // enough to cut the whole trace from
std::size_t lastStatusInfoSize = 0;

bool StatusCarriesInfo(int code) {
  return code == 10 || code == 11;
}

std::atomic<bool> reportBusy{false};

}  // namespace

std::string LastStatusTrace() {
  std::lock_guard lock(traceMutex);
  const int code = lastStatusCode.load(std::memory_order_acquire);
  if (code == kNoStatus) return {};
  // The status text, then for a name or an address "-" and the info, cut to the trace's
  // size without splitting a UTF-8 character.
  std::string text = CallbackInternetSession::StatusText(code);
  if (StatusCarriesInfo(code)) text.append("-").append(lastStatusInfo, lastStatusInfoSize);
  text.resize(platform::Utf8Prefix(text, kTraceChars).size());
  return text;
}

std::string InternetExceptionText(int errorNumber, const std::string& message) {
  std::string text = "CLIENT ERROR: WinInet error #" + std::to_string(errorNumber) + ", ";
  text += platform::Utf8Prefix(platform::Trim(message, http::kLineBlanks), kReportMessageChars);
  // The server answered nothing, or nothing that reads as HTTP.
  if (errorNumber == CURLE_WEIRD_SERVER_REPLY || errorNumber == CURLE_GOT_NOTHING)
    text += "  URL not found?";
  text += "\r\n";
  return text;
}

void ReportInternetException(int errorNumber, const std::string& message) {
  if (reportBusy.exchange(true)) return;
  try {
    if (platform::AppProfile().GetInt("Settings", "logEvents", 0) != 0) {
      EventLogger logger;
      logger.Log(InternetExceptionText(errorNumber, message));
    }
  } catch (...) {
    // A report that cannot be written is dropped.
  }
  reportBusy.store(false);
}

const char* CallbackInternetSession::StatusText(int code) {
  switch (code) {
    case 10:
      return "Resolving name";
    case 11:
      return "Name resolved";
    case 20:
      return "Connecting to server";
    case 21:
      return "Connected to server";
    case 30:
      return "Sending request";
    case 31:
      return "Request sent";
    case 40:
      return "Receiving response";
    case 41:
      return "Response received";
    case 42:
      return "Ctl response received";
    case 43:
      return "Prefetch";
    case 50:
      return "Closing connection";
    case 51:
      return "Connection closed";
    case 60:
      return "Handle created";
    case 70:
      return "Handle closing";
    case 100:
      return "Request complete";
    case 110:
      return "Redirect";
    default:
      return "Unknown";
  }
}

void CallbackInternetSession::OnStatusCallback(int code, std::string_view info) {
  if (!StatusCarriesInfo(code)) {
    lastStatusCode.store(code, std::memory_order_release);
    return;
  }
  const std::size_t size = std::min(info.size(), sizeof lastStatusInfo);
  std::lock_guard lock(traceMutex);
  std::memcpy(lastStatusInfo, info.data(), size);
  lastStatusInfoSize = size;
  lastStatusCode.store(code, std::memory_order_release);
}

}  // namespace halvory
