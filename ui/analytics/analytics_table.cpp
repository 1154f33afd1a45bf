#include "ui/analytics/analytics_table.h"

#include "engine/http_session.h"
#include "engine/xml_reply.h"
#include "platform/text.h"
#include "ui/analytics/analytics_report.h"

namespace halvory::ui {
namespace {

// The deepest level of nested rows that is shown (four levels: 0 to 3).
constexpr int kDeepestLevel = 3;

// The row rule: the element adds a row when it carries any column's attribute, labelled
// with the heading of the first such column; its children are read whatever it carried.
void AddRows(const XmlNode& element, int level, const ReportColumns& columns, TreeRows& rows,
             bool& noData) {
  int row = -1;
  for (size_t j = 0; j < columns.size(); ++j) {
    const std::string& name = columns[j].xmlAttributeName;
    if (name.empty() || !element.HasAttribute(name)) continue;
    if (row < 0) {
      row = rows.InsertItem(columns[j].heading, 0, level);
      noData = false;
    }
    rows.SetItemText(row, static_cast<int>(j), element.Attribute(name));
  }
  if (level == kDeepestLevel) return;
  for (XmlNode child = element.FirstChild(); child; child = child.NextSibling())
    if (child.IsElement()) AddRows(child, level + 1, columns, rows, noData);
}

void LearnColumn(const XmlNode& element, ReportColumns& columns) {
  if (!element.HasAttribute("column-name")) return;
  const std::string key = element.Attribute("column-name");
  for (auto& column : columns) {
    if (column.columnName != key || !element.HasAttribute("xml-attribute-name")) continue;
    column.xmlAttributeName = element.Attribute("xml-attribute-name");
    return;
  }
}

}  // namespace

ReportColumns PaidSearchColumns() {
  return {
      {"Agency", "agency-name", "", "%s"},
      {"Campaign", "campaign-name", "", "%s"},
      {"Creative", "creative-name", "", "%s"},
      {"Referral Type", "refer-type", "", "%d"},
      {"Clicks", "clicks", "", "%d"},
      {"Ad Spend", "ad-spend", "", "%d"},
      {"Total Conversions", "total-conversions-to", "", "%d"},
      {"Clicks Fraction", "clicks-fraction", "", "%f"},
      {"Clicks Tier Fraction", "clicks-tier-fraction", "", "%f"},
  };
}

namespace {

// The figures that the Detail and Creative reports share, after their own first columns.
ReportColumns WithFigures(ReportColumns columns) {
  const ReportColumns figures = {
      {"Clicks", "clicks", "", "%d"},
      {"Transactions", "transactions", "", "%d"},
      {"Revenue", "revenue", "", "%d"},
      {"Ad Spend", "ad-spend", "", "%d"},
      {"Billed Clicks", "billed-clicks", "", "%d"},
      {"Total Placement", "total-placement", "", "%d"},
      {"Transcation Rate", "transaction-rate", "", "%d"},
      {"CPA", "cpa", "", "%d"},
      {"ROAS", "roas", "", "%d"},
      {"CPC", "cpc", "", "%d"},
      {"Mean Placement", "mean-placement", "", "%d"},
      {"Clicks Fraction", "clicks-fraction", "", "%f"},
      {"Clicks Tier Fraction", "clicks-tier-fraction", "", "%f"},
  };
  columns.insert(columns.end(), figures.begin(), figures.end());
  return columns;
}

}  // namespace

ReportColumns DetailColumns() {
  return WithFigures({
      {"Agency", "agency-name", "", "%s"},
      {"Campaign", "campaign-name", "", "%s"},
      {"Creative", "creative-name", "", "%d"},
      {"Search String", "search-string", "", "%s"},
      {"Referral Type", "refer-type", "", "%d"},
  });
}

ReportColumns CreativeColumns() {
  return WithFigures({
      {"Creative", "creative-name", "", "%s"},
      {"Agency", "agency-name", "", "%d"},
  });
}

ReportColumns& ReportTables::ForType(int reportType) {
  return reportType == kDetailReport     ? detail
         : reportType == kCreativeReport ? creative
                                         : paidSearch;
}

bool IsHtmlPage(std::string_view text) {
  const std::string lower = platform::AsciiLower(text);
  for (size_t at = lower.find("<html"); at != std::string::npos; at = lower.find("<html", at + 1)) {
    const char next = at + 5 < lower.size() ? lower[at + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n') return true;
  }
  return false;
}

void ShowErrorRow(const std::string& reason, TreeRows& rows) {
  const int row = rows.InsertItem(kErrorRowText, 0, 0);
  rows.SetItemText(row, 1, reason);
}

void ParseReport(std::string_view text, ReportColumns& columns, TreeRows& rows) {
  // The service's error pages are HTML, well-formed or not.
  if (IsHtmlPage(text)) {
    const std::string lower = platform::AsciiLower(text);
    ShowErrorRow(lower.find("not available") != std::string::npos    ? "Report unavailable."
                 : lower.find("not authorized") != std::string::npos ? "Report not authorized."
                                                                     : "General error.",
                 rows);
    return;
  }
  XmlReply report;
  if (!report.Parse(text, MaxReportBytes())) return;
  const XmlNode data = report.FirstElementByTagName("data");
  if (!data || !data.FirstChild()) return;
  bool noData = true;
  for (XmlNode child = data.FirstChild(); child; child = child.NextSibling()) {
    if (!child.IsElement()) continue;
    const std::string name = child.Name();
    if (name == "report-element-column")
      LearnColumn(child, columns);
    else if (name == "row")
      AddRows(child, 0, columns, rows, noData);
  }
  if (noData) rows.InsertItem(kNoDataText, 0, 0);
}

}  // namespace halvory::ui
