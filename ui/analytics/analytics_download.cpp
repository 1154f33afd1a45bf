#include "ui/analytics/analytics_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/http/endpoint.h"
#include "engine/http/request.h"
#include "engine/http/transfers.h"
#include "engine/request_owner.h"
#include "engine/texts.h"
#include "engine/xml_reply.h"
#include "platform/files.h"
#include "ui/common/internal_errors.h"
#include "ui/common/messages.h"

namespace halvory::ui {
namespace {

constexpr char kBrokenReplyText[] = "The report download broke off.";
constexpr char kCannotConnectText[] = "Could not connect to the reporting service.";

// The download's side of the request routine: stopped when the window goes, and the
// routine's status text kept as the reason of a failure.
class DownloadOwner : public RequestOwner {
 public:
  explicit DownloadOwner(const std::atomic<bool>& stop) : stop_(stop) {}
  bool IsStopped() const override { return stop_.load(); }
  void SetStatusText(const std::string& text) override { status_ = text; }
  const std::string& Status() const { return status_; }

 private:
  const std::atomic<bool>& stop_;
  std::string status_;
};

// A report on disk is a plain file; anything else there is replaced by the download.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ReportOutcome Failed(std::string reason) {
  return {ReportOutcome::kFailed, std::move(reason), {}};
}

ReportOutcome CannotWrite(const std::string& path, int error) {
  return Failed("Could not write the report file " + path + ": " + std::strerror(error) + ".");
}

}  // namespace

ReportOutcome DownloadReport(const ROIReportArg& request, const std::atomic<bool>& stop) {
  if (request.localFileName.empty()) return Failed("No folder for the report files.");
  if (FileExists(request.localFileName)) return {ReportOutcome::kOnDisk, {}, {}};
  HttpRequest post;
  post.kind = RequestKind::kFormPost;
  post.url = EndpointUrl(kAnalyticsHost, kReportDownloadPath);
  if (post.url.empty())
    return Failed(std::string("Missing setting Endpoints/") + std::string(kAnalyticsHost.key) + ".");
  const std::string folder = platform::DirName(request.localFileName);
  if (!platform::MakeDirs(folder, 0700))
    return Failed("Could not make the report folder " + folder + ".");
  post.body = ReportFormBody(request);
  post.useCookieStore = false;
  post.brokenReplyText = kBrokenReplyText;

  // A report is a file, not a reply: its body goes straight to a new version of the file,
  // under the reports' own cap, and only its first bytes stay in memory, enough to tell
  // the service's error page from a report.
  constexpr std::size_t kHeadBytes = 64 * 1024;
  platform::FileReplacement file(request.localFileName);
  std::string head;
  post.bodySink = [&](long status, std::string_view piece) {
    if (status != 200) return true;
    if (head.size() < kHeadBytes) head.append(piece.substr(0, kHeadBytes - head.size()));
    return file.Write(piece) && !stop.load();
  };

  DownloadOwner owner(stop);
  std::optional<ReportOutcome> outcome;
  SendEngineRequest(owner, post, [&](const HttpReply& reply) {
    if (reply.status != 200) {
      outcome = Failed("The reporting service answered with status " +
                       std::to_string(reply.status) + ".");
    } else if (file.Error() != 0) {
      outcome = CannotWrite(request.localFileName, file.Error());
    } else if (reply.bodyCut) {
      return 1;  // stopped while the report came
    } else if (IsHtmlPage(head)) {
      outcome = ReportOutcome{ReportOutcome::kNotKept, {}, head};
    } else if (!file.Commit()) {
      outcome = CannotWrite(request.localFileName, file.Error());
    } else {
      outcome = ReportOutcome{ReportOutcome::kOnDisk, {}, head, true};
    }
    return 1;
  });
  if (outcome) return *outcome;
  if (stop.load()) return Failed("The download was stopped.");
  if (owner.Status().empty() || owner.Status() == texts::kCouldNotConnect) return Failed(kCannotConnectText);
  return Failed(owner.Status());
}

ShownReport ShowReport(const ROIReportArg& request, const ReportOutcome& outcome,
                       ReportColumns columns, const std::atomic<bool>& stop) {
  ShownReport shown{TreeRows(static_cast<int>(columns.size())), std::move(columns)};
  TreeRows& rows = shown.rows;
  switch (outcome.kind) {
    case ReportOutcome::kOnDisk: {
      ReportReading reading;
      reading.stop = &stop;
      switch (ReadReportFile(request.localFileName, shown.columns, rows, reading)) {
        case ReportRead::kShown:
        case ReportRead::kStopped:
          break;
        case ReportRead::kUnreadable:
          ShowErrorRow("Could not read the report file " + request.localFileName + ".", rows);
          break;
        case ReportRead::kTooManyRows:
          ShowErrorRow(kTooManyRowsText, rows);
          break;
        case ReportRead::kOverLimits:
          ShowErrorRow(kOverLimitsText, rows);
          break;
        case ReportRead::kEncodingRefused:
          ShowErrorRow(EncodingRefusedText(reading.encoding), rows);
          break;
        case ReportRead::kDoctypeRefused:
          ShowErrorRow(kDoctypeRefusedText, rows);
          break;
        case ReportRead::kNotXml:
          // What the service just sent is no report: it is not kept. A file kept before
          // shows nothing, as it always did.
          if (outcome.fetched) {
            ::unlink(request.localFileName.c_str());
            ShowErrorRow(kNotAReportText, rows);
          }
          break;
      }
      break;
    }
    case ReportOutcome::kNotKept:
      ParseReport(outcome.page, shown.columns, rows);
      if (rows.empty()) ShowErrorRow(kNotAReportText, rows);
      break;
    case ReportOutcome::kFailed:
      ShowErrorRow(outcome.reason, rows);
      break;
  }
  return shown;
}

ReportDownloads::ReportDownloads(platform::SinkId sink, Download download, ColumnsOf columnsOf,
                                 StartThread startThread)
    : sink_(sink),
      download_(std::move(download)),
      columnsOf_(std::move(columnsOf)),
      startThread_(std::move(startThread)) {}

ReportDownloads::~ReportDownloads() {
  Close();
}

void ReportDownloads::Request(const ROIReportArg& pending) {
  pending_ = pending;
  if (!running_ && !closed_) Start();
}

void ReportDownloads::Finish(Finished finished) {
  {
    std::lock_guard lock(mutex_);
    result_ = std::move(finished);
  }
  platform::Notifier::Instance().Post(sink_, msg::WM_REPORT_READY);
}

namespace {

// A download that ended by a fault: its reason as the report's one row.
ReportDownloads::Finished FailedDownload(const ROIReportArg& request, ReportColumns columns,
                                         const std::string& reason) {
  ReportOutcome outcome = Failed(reason);
  const std::atomic<bool> stop{false};
  ShownReport shown = ShowReport(request, outcome, std::move(columns), stop);
  return {request, std::move(outcome), std::move(shown)};
}

}  // namespace

void ReportDownloads::Start() {
  active_ = pending_;
  running_ = true;
  {
    std::lock_guard lock(mutex_);
    result_.reset();
  }
  ReportColumns columns = columnsOf_(active_.reportType);
  // The report is read here, on the worker, into what the window shows.
  auto body = [this, request = active_, columns] {
    std::optional<Finished> finished;
    try {
      ReportOutcome outcome = download_(request, stop_);
      ShownReport shown = ShowReport(request, outcome, columns, stop_);
      finished = Finished{request, std::move(outcome), std::move(shown)};
    } catch (...) {
      // Out of memory or a fault in the reading: the report fails, the program goes on.
      try {
        finished = FailedDownload(
            request, columns,
            "The report could not be shown (" + DescribeException(std::current_exception()) + ").");
      } catch (...) {
        finished.emplace();
        finished->request = request;
        finished->outcome = Failed("The report could not be shown.");
      }
    }
    try {
      Finish(std::move(*finished));
    } catch (...) {
      // The window is not told; the worker still ends and is joined at the close.
    }
  };
  try {
    worker_ = startThread_(std::move(body));
  } catch (...) {
    // No thread to be had (the process is at its limit, or out of memory): the request
    // fails at once, whatever the start threw.
    const std::exception_ptr thrown = std::current_exception();
    try {
      Finish(FailedDownload(
          active_, std::move(columns),
          "Could not start the report download: " + DescribeException(thrown) + "."));
    } catch (...) {
      Finished failed;
      failed.request = active_;
      failed.outcome = Failed("Could not start the report download.");
      Finish(std::move(failed));
    }
  }
}

std::optional<ReportDownloads::Finished> ReportDownloads::TakeFinished() {
  if (!running_) return std::nullopt;
  std::optional<Finished> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(result_);
  }
  if (!finished) return std::nullopt;
  if (worker_.joinable()) worker_.join();
  running_ = false;
  return finished;
}

void ReportDownloads::StartWaiting() {
  if (!running_ && !(pending_ == active_) && !closed_) Start();
}

void ReportDownloads::Close() {
  closed_ = true;
  if (!worker_.joinable()) return;
  stop_ = true;
  WakeTransfers();
  worker_.join();
  running_ = false;
}

AnalyticsReports::AnalyticsReports(platform::SinkId sink, const AnalyticsSettings& settings,
                                   ReportDownloads::Download download,
                                   ReportDownloads::StartThread startThread)
    : paidSearch_(static_cast<int>(tables_.paidSearch.size())),
      detail_(static_cast<int>(tables_.detail.size())),
      creative_(static_cast<int>(tables_.creative.size())),
      groupId_(settings.groupId),
      downloads_(
          sink, std::move(download), [this](int reportType) { return tables_.ForType(reportType); },
          std::move(startThread)) {
  pending_.userName = settings.userName;
  pending_.password = settings.password;
  pending_.groupId = settings.groupId;
  pending_.reportPath = settings.reportPath;
  if (settings.timeFormat >= kDayPeriod && settings.timeFormat <= kTrailing7Period)
    pending_.SetTimeFormat(settings.timeFormat);
  else
    pending_.SetTimeFormat(kDayPeriod);
}

TreeRows& AnalyticsReports::Rows(int reportType) {
  return reportType == kDetailReport     ? detail_
         : reportType == kCreativeReport ? creative_
                                         : paidSearch_;
}

void AnalyticsReports::Fetch(int reportType, const CivilDay& periodStart) {
  Rows(reportType).DeleteAllItems();
  BuildReportRequest(pending_, reportType, groupId_, periodStart);
  downloads_.Request(pending_);
}

bool AnalyticsReports::Loading(int reportType) const {
  return downloads_.Running() && pending_.reportType == reportType;
}

int AnalyticsReports::OnReportReady() {
  std::optional<ReportDownloads::Finished> finished = downloads_.TakeFinished();
  if (!finished) return 0;
  const int type = finished->request.reportType;
  // The table keeps what the report taught for the reports after it.
  tables_.ForType(type) = std::move(finished->shown.columns);
  Rows(type) = std::move(finished->shown.rows);
  downloads_.StartWaiting();
  return type;
}

}  // namespace halvory::ui
