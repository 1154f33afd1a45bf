#pragma once
// The download of analytics reports: one form post to the reporting service per report,
// kept as a file in the report folder so that the same report, group and period is
// never fetched twice; and the one download at a time that the analytics window runs on
// a worker thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/http/endpoint.h"
#include "platform/notifier.h"
#include "ui/analytics/analytics_report.h"
#include "ui/analytics/analytics_table.h"
#include "ui/analytics/tree_rows.h"

namespace halvory::ui {

// The reporting service's host. The service has no address of its own here: without
// "Endpoints"/analytics no request is sent.
inline constexpr Endpoint kAnalyticsHost{"analytics", Scheme::kHttps};
inline constexpr char kReportDownloadPath[] = "/RData/ReportDownload";

struct ReportOutcome {
  enum Kind {
    kOnDisk,   // the report file is there (downloaded now or before)
    kNotKept,  // the service answered with a page that is not a report (`page`)
    kFailed,   // nothing came (`reason`)
  };
  Kind kind = kFailed;
  std::string reason;
  std::string page;
  bool fetched = false;  // kOnDisk: the file came with this download, not before it
};

// Fetches the request's report into its local file unless that file is already there.
// The reply is written to a temporary file and put in place only when the service answered
// 200 with a whole reply that is no HTML page; a page (the service's HTML error pages), a
// broken or refused transfer, or another status leaves no file. Whether the file holds a
// report is judged when it is read (ShowReport). The folder is made
// (0700) when missing. Neither the password nor the body is ever logged. `stop` ends a
// transfer in flight (WakeTransfers() makes it look).
ReportOutcome DownloadReport(const ROIReportArg& request, const std::atomic<bool>& stop);

// The text shown in an "Error!" row for a reply that is not a report and no HTML page.
inline constexpr char kNotAReportText[] = "The reporting service sent no report.";

// What a report shows, made on the worker: the rows, and the column table of the
// report's type with the attribute names that the report taught.
struct ShownReport {
  TreeRows rows;
  ReportColumns columns;
};

// Turns an ended download into what the window shows: the report file read as it streams
// (never held whole, at most kMaxReportRows rows, no element over the limits of a reply
// and no token over kMaxReportTokenBytes, no more parser memory than kMaxReportParserBytes,
// in an encoding its limits can be counted in, without a document type declaration; a
// report that is not is said so and its file kept), the page of a reply that is no report,
// or the reason of a failure, each as rows. A file just fetched that is no XML document is
// removed. `columns` is the table of the request's type.
ShownReport ShowReport(const ROIReportArg& request, const ReportOutcome& outcome,
                       ReportColumns columns, const std::atomic<bool>& stop);

// One download at a time for a window. The window asks for the report its choices name
// (Request); a download starts at once when none runs, else the request waits. When the
// worker has the report and has read it into rows (ShowReport), it posts WM_REPORT_READY
// to the window's sink; the window then takes the result (TakeFinished) and starts the
// waiting request when it differs from the one that ended (StartWaiting). The worker works
// on its own copies of the request and of its column table. Everything but the worker's
// transfer and reading runs on the window thread.
class ReportDownloads {
 public:
  using Download = std::function<ReportOutcome(const ROIReportArg&, const std::atomic<bool>&)>;
  // The column table of a report type as it is now (read when a download starts).
  using ColumnsOf = std::function<ReportColumns(int reportType)>;
  // Starts the worker's thread (std::system_error when none can be had).
  using StartThread = std::function<std::thread(std::function<void()>)>;
  static std::thread StartStdThread(std::function<void()> body) {
    return std::thread(std::move(body));
  }

  // A worker that cannot be started, and anything thrown while a report is fetched or
  // read, ends the download as a failure whose reason shows in an "Error!" row.
  ReportDownloads(platform::SinkId sink, Download download, ColumnsOf columnsOf,
                  StartThread startThread = StartStdThread);
  ~ReportDownloads();
  ReportDownloads(const ReportDownloads&) = delete;
  ReportDownloads& operator=(const ReportDownloads&) = delete;

  void Request(const ROIReportArg& pending);

  struct Finished {
    ROIReportArg request;
    ReportOutcome outcome;
    ShownReport shown;
  };
  // The download that ended, once; nothing while it runs or when none ran.
  std::optional<Finished> TakeFinished();
  // After TakeFinished: starts the waiting request when it differs from the one that
  // ended.
  void StartWaiting();

  bool Running() const { return running_; }
  const ROIReportArg& Pending() const { return pending_; }

  // For the window's end: nothing starts any more, the running transfer is told to stop,
  // and the worker is joined. Its message, if it still comes, finds no window.
  void Close();

 private:
  void Start();
  // Keeps what the worker made and tells the window.
  void Finish(Finished finished);

  platform::SinkId sink_;
  Download download_;
  ColumnsOf columnsOf_;
  StartThread startThread_;
  ROIReportArg pending_;
  ROIReportArg active_;
  bool running_ = false;
  bool closed_ = false;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  std::mutex mutex_;  // guards result_
  std::optional<Finished> result_;
};

// What the analytics window shows, without the window: the three tables and their rows,
// the pending request and the downloads.
class AnalyticsReports {
 public:
  AnalyticsReports(platform::SinkId sink, const AnalyticsSettings& settings,
                   ReportDownloads::Download download = DownloadReport,
                   ReportDownloads::StartThread startThread = ReportDownloads::StartStdThread);

  // Asks for the report of a type and period: the pending request is built from the
  // account, its time format and the period start, and the type's rows are emptied.
  void Fetch(int reportType, const CivilDay& periodStart);
  // On WM_REPORT_READY: puts the rows that the worker read into the rows of the ended
  // request's type (nothing is read or parsed here) and returns that type; 0 when no
  // download had ended.
  int OnReportReady();
  // True while the report of a type that the window asked for last is being fetched or
  // read, or waits for the download before it to end.
  bool Loading(int reportType) const;

  ROIReportArg& Pending() { return pending_; }
  TreeRows& Rows(int reportType);
  ReportColumns& Columns(int reportType) { return tables_.ForType(reportType); }
  ReportDownloads& Downloads() { return downloads_; }
  void Close() { downloads_.Close(); }

 private:
  ReportTables tables_;
  TreeRows paidSearch_;
  TreeRows detail_;
  TreeRows creative_;
  std::string groupId_;
  ROIReportArg pending_;
  ReportDownloads downloads_;
};

}  // namespace halvory::ui
