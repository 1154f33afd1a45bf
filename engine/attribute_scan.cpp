#include "engine/attribute_scan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/attribute_reading.h"
#include "engine/reply_encoding.h"
#include "platform/text.h"

namespace halvory {
namespace {

using readings::CompanionByDefault;
using readings::ElementOf;
using readings::HoldsWhatTheRuleTakes;
using readings::kNowhere;
using readings::NameAt;
using readings::Reading;
using readings::Span;
using readings::ValueText;
using readings::WholeValueAt;
using Form = Reading::Form;

// What a reading keeps of the text between the last '<' and here. A '<' inside the value
// of the companion it holds does not end it: the value belongs to the tag it stands in.
struct Stretch {
  std::size_t open = kNowhere;  // the '<' it begins at; kNowhere before the first
  bool refused = false;         // a place here does not hold what the rule takes
  bool companion = false;
  Span value;  // the first whole value of the companion here
};

// What a reading keeps: its stretch, and the '<' of the stretch of its first refusal that
// gave no companion.
struct ReadingState {
  Stretch stretch;
  bool refused = false;
  std::size_t refusalOpen = kNowhere;
};

// The forms of the bytes: as they stand, EBCDIC, then each of the four of wider units at
// each byte a unit may begin at.
constexpr std::size_t kBytesForm = 0;
constexpr std::size_t kEbcdicForm = 1;
constexpr std::size_t kUtf16Be = 2;
constexpr std::size_t kUtf16Le = 4;
constexpr std::size_t kUcs4Be = 6;
constexpr std::size_t kUcs4Le = 10;
constexpr std::size_t kForms = 14;

// Looks at the places of the readings for the rule's attribute and its companion, and
// keeps what it finds in the scan.
class Judge {
 public:
  Judge(const AttributeRule& rule, AttributeScan& scan) : rule_(rule), scan_(scan) {
    // The bytes a name or a '<' may begin at: as ASCII (in a wide unit its one byte that
    // is not 0) and in EBCDIC.
    for (const char c :
         {'<', '&', rule.name[0], rule.companion.empty() ? '<' : rule.companion[0]}) {
      asciiStart_[static_cast<unsigned char>(c)] = true;
      ebcdicStart_[readings::Cp037Byte(c)] = true;
    }
  }

  // The body as the system's converter read it in its encoding (UTF-8, kUnreadByte where
  // it could not read): true when a refusal stands in it, whose companion is then read as
  // that encoding writes it.
  bool InItsEncoding(std::string_view text) {
    const Reading throughIt(text, Form::kConverted, 1, false);
    ReadingState state;
    for (std::size_t p = 0; p < text.size(); ++p)
      if (asciiStart_[static_cast<unsigned char>(text[p])] && Look(throughIt, state, p))
        return true;
    if (!state.refused) return false;
    ByDefault(throughIt, state, 0);
    return true;
  }

  // The bytes in every form they may be read in: as they stand (UTF-8 where they are valid
  // UTF-8), in code page 037 where `withEbcdic`, and in units of 2 and 4 bytes of either
  // order from each byte a unit may begin at.
  void InEveryForm(std::string_view bytes, bool withEbcdic) {
    const Reading asBytes(bytes, Form::kBytes, 1, false);
    const Reading ebcdic(bytes, Form::kEbcdic, 1, false);
    const Reading utf16Be(bytes, Form::kWide, 2, false);
    const Reading utf16Le(bytes, Form::kWide, 2, true);
    const Reading ucs4Be(bytes, Form::kWide, 4, false);
    const Reading ucs4Le(bytes, Form::kWide, 4, true);
    std::array<ReadingState, kForms> states{};

    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const auto zeros = [&](std::size_t from, std::size_t count) {
      for (std::size_t k = 0; k < count; ++k)
        if (data[from + k] != 0) return false;
      return true;
    };
    for (std::size_t p = 0; p < size; ++p) {
      const unsigned char b = data[p];
      if (asciiStart_[b]) {
        // The unit whose one byte that is not 0 stands at p, in each reading that has one.
        if (Look(asBytes, states[kBytesForm], p)) return;
        if (p + 1 < size && zeros(p + 1, 1) && Look(utf16Le, states[kUtf16Le + p % 2], p)) return;
        if (p >= 1 && zeros(p - 1, 1) && Look(utf16Be, states[kUtf16Be + (p - 1) % 2], p - 1))
          return;
        if (p + 3 < size && zeros(p + 1, 3) && Look(ucs4Le, states[kUcs4Le + p % 4], p)) return;
        if (p >= 3 && zeros(p - 3, 3) && Look(ucs4Be, states[kUcs4Be + (p - 3) % 4], p - 3)) return;
      }
      if (withEbcdic && ebcdicStart_[b] && Look(ebcdic, states[kEbcdicForm], p)) return;
    }

    // Each reading with a refusal that gave no companion, at the alignment its units had.
    for (std::size_t k = 0; k < kForms; ++k) {
      const auto [reading, first] = k == kBytesForm    ? std::pair(&asBytes, std::size_t{0})
                                    : k == kEbcdicForm ? std::pair(&ebcdic, std::size_t{0})
                                    : k < kUtf16Le     ? std::pair(&utf16Be, k - kUtf16Be)
                                    : k < kUcs4Be      ? std::pair(&utf16Le, k - kUtf16Le)
                                    : k < kUcs4Le      ? std::pair(&ucs4Be, k - kUcs4Be)
                                                       : std::pair(&ucs4Le, k - kUcs4Le);
      if (ByDefault(*reading, states[k], first)) return;
    }
  }

 private:
  // Looks at the unit at `at` in one reading; true once the scan has what it looks for.
  bool Look(const Reading& text, ReadingState& state, std::size_t at) {
    Stretch& stretch = state.stretch;
    const std::uint32_t first = text(at);
    if (first == '<') {
      if (!stretch.companion || at >= stretch.value.to) stretch = Stretch{at, false, false, {}};
      return false;
    }
    const auto mayBegin = [&](std::string_view name) {
      return first == '&' || first == static_cast<unsigned char>(name[0]);
    };
    if (const std::size_t end =
            mayBegin(rule_.name) ? NameAt(text, at, rule_.name) : std::string_view::npos;
        end != std::string_view::npos) {
      if (HoldsWhatTheRuleTakes(text, end, rule_)) return false;
      scan_.refused = true;
      state.refused = true;
      if (stretch.companion) {
        scan_.companion = ReplyText(ValueText(text, stretch.value));
        return true;
      }
      stretch.refused = true;
      if (state.refusalOpen == kNowhere) state.refusalOpen = stretch.open;
      return false;
    }
    if (rule_.companion.empty() || stretch.companion || !mayBegin(rule_.companion)) return false;
    const std::size_t end = NameAt(text, at, rule_.companion);
    if (end == std::string_view::npos || !WholeValueAt(text, end, stretch.value)) return false;
    if (stretch.refused) {
      scan_.companion = ReplyText(ValueText(text, stretch.value));
      return true;
    }
    stretch.companion = true;
    return false;
  }

  // Once a reading, read from the unit at `first` on, found a refusal whose tag or
  // declaration gave no companion: the companion's default in an attribute list of that
  // place's element. True when it gives one.
  bool ByDefault(const Reading& text, const ReadingState& state, std::size_t first) {
    if (rule_.companion.empty() || state.refusalOpen == kNowhere) return false;
    const Span element = ElementOf(text, state.refusalOpen);
    Span value;
    if (element.from == element.to || !CompanionByDefault(text, first, element, rule_, value))
      return false;
    scan_.companion = ReplyText(ValueText(text, value));
    return true;
  }

  const AttributeRule& rule_;
  AttributeScan& scan_;
  std::array<bool, 256> asciiStart_{};
  std::array<bool, 256> ebcdicStart_{};
};

}  // namespace

AttributeScan ScanAttribute(std::string_view bytes, const AttributeRule& rule) {
  AttributeScan scan;
  if (rule.name.empty()) return scan;

  // The encoding the body is read in, and the body read in it: UTF-8 as its bytes stand
  // (judged below with the other forms), any other through the system's converter.
  const ReplyEncoding encoding = FindReplyEncoding(bytes);
  ConvertedReading converted;
  if (encoding.IsUtf8()) {
    scan.unreadable = !platform::IsValidUtf8(bytes);
  } else {
    converted = ReadThroughConverter(bytes.substr(encoding.mark), encoding.name,
                                     kConvertedBytesPerByte * bytes.size() + kConvertedBytesSlack);
    scan.unreadable = !converted.Whole();
  }

  // Judged: first in that reading, then in every form the bytes may be read in; the code
  // page 037 reading, made to find an EBCDIC body's declaration, not where the page it
  // declares reads the body whole.
  Judge judge(rule, scan);
  if (!encoding.IsUtf8() && judge.InItsEncoding(converted.View())) return scan;
  judge.InEveryForm(bytes, !encoding.ebcdic || scan.unreadable);
  return scan;
}

}  // namespace halvory
