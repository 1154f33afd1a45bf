#pragma once
// Reading the number fields of a page or dialog, with the message that keeps the user there.

#include <string>

namespace halvory::ui {

// Reading one field's text: empty on success, else the message that keeps the user on the
// page. Whole numbers must lie in [lo, hi]; amounts are plain decimal numbers ("0.50") in
// the one range of every amount (0 to platform::kMaxAmount).
std::string ReadWhole(const std::string& text, int lo, int hi, int& out);
std::string ReadAmount(const std::string& text, double& out);
std::string ReadAmountIn(const std::string& text, double lo, double hi, double& out);
// The message for a whole number outside [lo, hi].
std::string WholeRangeMessage(int lo, int hi);

// Reads a page's number fields into its values, in order. A disabled field is neither read
// nor checked: its value stays what it was. Amounts are never negative. The first failure
// is kept with the name of its field and its key (the page puts the focus there); later
// fields are then left alone.
class FieldReader {
 public:
  void Whole(int key, const char* name, bool enabled, const std::string& text, int lo, int hi,
             int& out);
  void Amount(int key, const char* name, bool enabled, const std::string& text, double& out);
  void AmountIn(int key, const char* name, bool enabled, const std::string& text, double lo,
                double hi, double& out);
  // A check of the page's own (a message already naming its field).
  void Check(int key, const std::string& message);
  const std::string& Error() const { return error_; }
  int FailedKey() const { return failedKey_; }

 private:
  void Fail(int key, const char* name, const std::string& message);
  std::string error_;
  int failedKey_ = 0;
};

}  // namespace halvory::ui
