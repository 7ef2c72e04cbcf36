// pelmweb units show | set KEY VALUE | format VALUE [--magnitude M] [--ro]:
// the user's units and number display settings (the settings repository
// "PELMWebUnits", shared by every process through its file) and the viewer's
// display of a number under them.
//
// `set` edits the value on the viewer's units settings page, headless, and
// commits the page: a value the page refuses prints the page's warning,
// changes nothing and fails.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KORDlgCheckButton.h"
#include "KORDlgCombo.h"
#include "KORDlgDialog.h"
#include "KORDlgEditor.h"
#include "KORDlgMultiList.h"
#include "KORDlgNotify.h"
#include "KORPtr.h"
#include "KORSettingRepository.h"
#include "KORUnicodeString.h"
#include "PELMWebUnits.h"
#include "PELMWebUnitsRepository.h"
#include "PELMWebUnitsSettings.h"
#include "PELMWebUnitsSettingsFrame.h"
#include "PELMWebViewerDataMember.h"
#include "PelmwebCommand.h"

namespace {

constexpr const char* kFooter =
    "show: the nine settings, \"KEY = VALUE\", with \"(default)\" for a key never\n"
    "stored, after the line \"file: PATH\" naming the repository's file (the folder\n"
    "is KOR_SETTINGS_PATH, else $XDG_CONFIG_HOME/pelmweb, else ~/.config/pelmweb).\n"
    "set: KEY is one of unitLength (0 mm, 1 m, 2 in), unitAngle (0 deg, 1 rad),\n"
    "unitArea (0 mm2, 1 m2, 2 in2) (a unit by its number, symbol or name: in,\n"
    "inch), trailingZeros (0, 1), exponentialGreater and exponentialLower (0 and\n"
    "up), sameDisplay (0, 1), rWNumberDisplay and rONumberDisplay (0 to 8).\n"
    "The value is entered on the units settings page, which then stores all\n"
    "nine settings; a value it refuses changes nothing. show and set give a\n"
    "unit's symbol beside its number.\n"
    "format: the display text of VALUE (given in millimetre, degree or square\n"
    "millimetre with --magnitude), as the viewer shows it in an editable place,\n"
    "or read-only with --ro. VALUE is a decimal number, \"nan\" or \"inf\"; put \"--\"\n"
    "before a value such as -inf that the command line would take for an option.";

// Writes `text` to the standard output and flushes it; false, with a message
// on the standard error, when either fails.
bool WriteOut(const std::string& text) {
  // Empty text skips the write but still flushes. Output is buffered, so a failure such as a full
  // disk may show only at the flush, and the exit code depends on catching it.
  if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "pelmweb units: cannot write the standard output\n");
    return false;
  }
  return true;
}

// The magnitude whose unit the setting `key` holds; -1 for another key.
int UnitMagnitude(const std::string& key) {
  if (key == "unitLength") return PELMWebUnits::kLength;
  if (key == "unitAngle") return PELMWebUnits::kAngle;
  if (key == "unitArea") return PELMWebUnits::kArea;
  return -1;
}

// The index of the unit of `magnitude` that `text` names by its symbol or
// its name, in any letter case ("in", "Inch"); -1 when none does.
int UnitByName(int magnitude, const std::string& text) {
  const KORUnicodeString given(text.c_str());
  for (int unit = 0; unit < PELMWebUnits::UnitCount(magnitude); ++unit) {
    const auto index = static_cast<unsigned int>(unit);
    if (given.Compare(PELMWebUnits::Symbol(magnitude, index)) > 0 ||
        given.Compare(PELMWebUnits::UnitName(magnitude, index)) > 0)
      return unit;
  }
  return -1;
}

KORSettingRepository* OpenRepository() {
  KORSettingRepository* repository = PELMWebUnitsRepository::Open();
  if (repository == nullptr) std::fprintf(stderr, "pelmweb units: the settings repository cannot be opened\n");
  return repository;
}

int RunShow() {
  KORSettingRepository* repository = OpenRepository();
  if (repository == nullptr) return kExitFailure;
  const std::string path = repository->GetFilePath();
  std::string out = "file: " + (path.empty() ? std::string("none (no settings folder)") : path) + "\n";
  const PELMWebUnitsRepository::Values defaults;
  for (const PELMWebUnitsRepository::Key& key : PELMWebUnitsRepository::kKeys) {
    unsigned int value = defaults.*key.field;
    const bool stored = repository->ReadSetting(key.name, &value, 1) == S_OK;
    out += std::string(key.name) + " = " + std::to_string(value);
    // A unit also by its symbol.
    if (const int magnitude = UnitMagnitude(key.name); magnitude >= 0 && PELMWebUnits::IsUnit(magnitude, value))
      out += " (" + PELMWebUnits::Symbol(magnitude, value).ToUTF8() + ")";
    out += std::string(stored ? "" : " (default)") + "\n";
  }
  return WriteOut(out) ? kExitOk : kExitFailure;
}

// The whole text as a decimal integer (optional sign); false otherwise. An
// integer beyond the range of long long is one all the same, held as the
// nearest end of the range, so that its size is what the message names.
bool ParseInteger(const std::string& text, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return (errno == 0 || errno == ERANGE) && end == text.c_str() + text.size() &&
         text.find_first_of(" \t\n") == std::string::npos;
}

template <class Widget>
Widget* FindWidget(KORDialog* frame, const char* name) {
  // The result is null both when no descendant has the name and when it is of another widget type,
  // so callers need one test.
  return dynamic_cast<Widget*>(frame->FindDescendant(name));
}

// Enters `value` for `key` on the page as the user would. Gives an empty text
// when the page took it, else why it did not (the page's warnings are
// collected in `warnings` by the caller's notice sink).
std::string EnterOnPage(PELMWebUnitsSettingsFrame* frame, const std::string& key, const std::string& value) {
  long long number = 0;
  bool isInteger = ParseInteger(value, number);
  if (key == "unitLength" || key == "unitAngle" || key == "unitArea") {
    // A unit by its index, its symbol or its name.
    if (const int unit = UnitByName(UnitMagnitude(key), value); !isInteger && unit >= 0) {
      number = unit;
      isInteger = true;
    }
    const int magnitude = key == "unitLength"  ? PELMWebUnits::kLength
                          : key == "unitAngle" ? PELMWebUnits::kAngle
                                               : PELMWebUnits::kArea;
    const int count = PELMWebUnits::UnitCount(magnitude);
    auto* list = FindWidget<KORDlgMultiList>(frame, "Selection");
    auto* combo = FindWidget<KORDlgCombo>(frame, "UnitList");
    if (!isInteger || number < 0 || number >= count) {
      std::string units;
      for (int unit = 0; unit < count; ++unit)
        units += (unit ? ", " : "") + std::to_string(unit) + " " +
                 PELMWebUnits::Symbol(magnitude, static_cast<unsigned int>(unit)).ToUTF8();
      return key + " takes a unit index from 0 to " + std::to_string(count - 1) + " or its symbol or name (" + units +
             ")";
    }
    if (!list || !combo || FAILED(list->UserSelect(magnitude)) || FAILED(combo->UserSelect(static_cast<int>(number))))
      return "the units settings page did not take the unit";
    return {};
  }
  if (key == "trailingZeros" || key == "sameDisplay") {
    auto* check =
        FindWidget<KORDlgCheckButton>(frame, key == "trailingZeros" ? "TrailingZerosCheck" : "SameDisplayCheck");
    if (!isInteger || (number != 0 && number != 1)) return key + " takes 0 or 1";
    if (!check) return "the units settings page has no " + key + " check";
    if (check->IsChecked() != (number == 1) && FAILED(check->UserClick()))
      return "the units settings page did not take the check";
    return {};
  }
  const char* editorName = key == "exponentialGreater" ? "Exponential1Editor"
                           : key == "exponentialLower" ? "Exponential2Editor"
                           : key == "rWNumberDisplay"  ? "RWNumberDisplayEditor"
                                                       : "RONumberDisplayEditor";
  auto* editor = FindWidget<KORDlgEditor>(frame, editorName);
  if (!editor) return std::string("the units settings page has no ") + editorName;
  if (!isInteger) return "\"" + value + "\" is not an integer";
  if (number > 2147483647LL) return "\"" + value + "\" is too large (at most 2147483647)";
  if (number < -2147483648LL) return "\"" + value + "\" is too small (at least -2147483648)";
  // The read-only decimals can be typed only while the page does not use the
  // read-write decimals for them: the same display is switched off for the
  // typing and on again after it, which keeps the typed value.
  auto* same = FindWidget<KORDlgCheckButton>(frame, "SameDisplayCheck");
  const bool toggle = key == "rONumberDisplay" && same && same->IsChecked();
  if (toggle) (void)same->UserClick();
  const HRESULT typed = editor->UserType(KORUnicodeString(value.c_str()));
  if (toggle) (void)same->UserClick();
  if (FAILED(typed)) return "the units settings page did not take \"" + value + "\"";
  return {};
}

int RunSet(const std::string& key, const std::string& value) {
  KORSettingRepository* repository = OpenRepository();
  if (repository == nullptr) return kExitFailure;

  std::vector<std::string> warnings;
  const KORDlgNotify::NoticeSink previous = KORDlgNotify::SetNoticeSink(
      [&warnings](const KORDlgNotify&, const KORUnicodeString& message, const KORUnicodeString& title) {
        warnings.push_back(title.ToUTF8() + ": " + message.ToUTF8());
      });
  // The options dialog the page lives in; the toolkit holds it until its
  // destruction is requested.
  auto* dialog = new KORDlgDialog(nullptr, "PelmwebUnitsOptions");
  const KORPtr<PELMWebUnitsSettings> settings = KORPtr<PELMWebUnitsSettings>::Adopt(new PELMWebUnitsSettings());
  std::string refusal;
  HRESULT committed = S_OK;
  if (FAILED(settings->CreateFrame(dialog)) || settings->GetFrame() == nullptr || FAILED(settings->LoadSettings())) {
    refusal = "the units settings page cannot be made";
  } else {
    refusal = EnterOnPage(settings->GetFrame(), key, value);
    if (refusal.empty() && warnings.empty()) committed = settings->CommitSettings();
  }
  dialog->RequestDelayedDestruction();
  KORDlgNotify::SetNoticeSink(previous);

  if (!warnings.empty() || !refusal.empty()) {
    for (const std::string& warning : warnings) std::fprintf(stderr, "pelmweb units set: %s\n", warning.c_str());
    if (!refusal.empty()) std::fprintf(stderr, "pelmweb units set: %s\n", refusal.c_str());
    std::fprintf(stderr, "pelmweb units set: %s not changed\n", key.c_str());
    return kExitFailure;
  }
  if (FAILED(committed)) {
    std::fprintf(stderr, "pelmweb units set: the settings could not be saved to %s\n",
                 repository->GetFilePath().c_str());
    return kExitFailure;
  }
  unsigned int stored = 0;
  (void)repository->ReadSetting(key.c_str(), &stored, 1);
  std::string symbol;
  if (const int magnitude = UnitMagnitude(key); magnitude >= 0 && PELMWebUnits::IsUnit(magnitude, stored))
    symbol = " (" + PELMWebUnits::Symbol(magnitude, stored).ToUTF8() + ")";
  return WriteOut(key + " = " + std::to_string(stored) + symbol + "\n") ? kExitOk : kExitFailure;
}

int RunFormat(const std::string& text, const std::string& magnitude, bool readOnly) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Overflow is refused but a typed infinity is not: "1e999" gives infinity with ERANGE, "inf"
  // gives it without. An underflow such as "1e-400" also may set ERANGE but stays finite and is
  // accepted.
  if (text.empty() || end != text.c_str() + text.size() || (errno == ERANGE && std::isinf(value))) {
    std::fprintf(stderr, "pelmweb units format: \"%s\" is not a number\n", text.c_str());
    return kExitUsage;
  }
  const unsigned char flag = readOnly ? 1 : 0;
  const KORUnicodeString shown = magnitude.empty()
                                     ? PELMWebViewerDataMember::DoubleToString(value, flag)
                                     : PELMWebViewerDataMember::DoubleToStringWithUnit(value, magnitude.c_str(), flag);
  return WriteOut(shown.ToUTF8() + "\n") ? kExitOk : kExitFailure;
}

struct UnitsArgs {
  std::string key;
  std::string value;
  std::string number;
  std::string magnitude;
  bool readOnly = false;
};

// main calls this function to set up the options, skips it when the first argument names another
// command, and calls the returned runner after parsing.
const PelmwebCommand command(
    "units", "Show or change the units settings, and format numbers with them", [](CLI::App& app) {
      // The options write into these members during the parse, after this function has returned;
      // the runner's copy of the pointer keeps them alive until then.
      auto args = std::make_shared<UnitsArgs>();
      app.require_subcommand(1);
      app.footer(kFooter);
      CLI::App* show = app.add_subcommand("show", "Print the units settings and the file holding them");
      CLI::App* set = app.add_subcommand("set", "Change one units setting as the settings page does");
      std::vector<std::string> keys;
      // The accepted names come from the repository's table, so an unknown key fails in the parse
      // and never reaches the page.
      for (const PELMWebUnitsRepository::Key& key : PELMWebUnitsRepository::kKeys) keys.emplace_back(key.name);
      set->add_option("KEY", args->key, "the setting")->required()->check(CLI::IsMember(keys));
      set->add_option("VALUE", args->value, "its new value")->required();
      CLI::App* format = app.add_subcommand("format", "Print a number as the viewer displays it");
      format->add_option("VALUE", args->number, "the number")->required();
      format->add_option("--magnitude", args->magnitude, "LENGTH, POINT, ANGLE or AREA: convert and add the unit")
          ->check(CLI::IsMember({"LENGTH", "POINT", "ANGLE", "AREA"}));
      format->add_flag("--ro", args->readOnly, "as a read-only value");
      return [args, show, set, format] {
        if (show->parsed()) return RunShow();
        if (set->parsed()) return RunSet(args->key, args->value);
        if (format->parsed()) return RunFormat(args->number, args->magnitude, args->readOnly);
        // A parse without a subcommand already fails through require_subcommand(1), so this return
        // only completes the function.
        return kExitUsage;
      };
    });

}  // namespace
