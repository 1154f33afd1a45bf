#pragma once
// What the request routine leaves for a reader after the fact: the trace of the last
// transfer status of any session, and the event-log line of a transport failure.
// (Statuses are recorded by CallbackInternetSession::OnStatusCallback, see request.h.)

#include <string>

namespace halvory {

// The most recent transfer status of any session (at most 95 characters).
std::string LastStatusTrace();

// Writes a transport failure to the event log when Settings/logEvents is on:
// "CLIENT ERROR: WinInet error #<n>, <message>" (message at most 98 characters), then
// "  URL not found?" when the server's reply was missing or unreadable, then "\r\n".
// A report that arrives while another thread is writing one is dropped.
void ReportInternetException(int errorNumber, const std::string& message);
// The text ReportInternetException writes.
std::string InternetExceptionText(int errorNumber, const std::string& message);

}  // namespace halvory
