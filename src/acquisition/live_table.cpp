/*
 * Fills the identity columns of the live table by querying the twelve detectors in turn and
 * cutting fixed character positions out of their answers. PRINTTABLE drives one shared link: set
 * address, open, five queries, close, then the next detector. The cell builders only compose text,
 * through Chars and Tail. VoltFlag and ModeFlag are set from single characters of the answers and
 * then choose the text colours.
 */
#include "acquisition/live_table.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/calibration_cells.h"
#include "acquisition/run_state.h"
#include "detectors/mcb.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"

namespace acquisition {

namespace {
// Characters [from, from + length) of text, blanks where text is too short.
std::string Chars(const std::string& text, std::size_t from, std::size_t length) {
  std::string out(length, ' ');
  // The second condition stops at the end of text and leaves the blanks in place, so Chars("ABCD",
  // 2, 3) gives "CD ".
  for (std::size_t i = 0; i < length && from + i < text.size(); ++i) out[i] = text[from + i];
  return out;
}
std::string Tail(const std::string& text, std::size_t from) {
  // substr throws when from lies beyond the end, so a short answer is turned into an empty tail
  // here.
  return from < text.size() ? text.substr(from) : std::string();
}
}  // namespace

std::string SerialCell(const std::string& serial) {
  // Characters 0 and 1 are dropped: "ABCDEFG" becomes " CDE FG".
  return " " + Chars(serial, 2, 3) + " " + Tail(serial, 5);
}

std::string VoltageCell(const std::string& hv) {
  return "    " + Chars(hv, 4, 3) + " Volt   " + Tail(hv, 15);
}

std::string ModeCell(const std::string& mode, const std::optional<std::string>& lld,
                     const std::optional<std::string>& uld) {
  // The dashes match the widths cut from real answers, two for lld and four for uld, which keeps
  // the columns aligned.
  return Chars(mode, 2, 3) + "  / " + (lld ? Chars(*lld, 5, 2) : "--") + " / " +
         (uld ? Chars(*uld, 3, 4) : "----") + Tail(mode, 16);
}

int GoodColor() { return MakeColor(0, 130, 0); }
int BadColor() { return MakeColor(170, 0, 0); }

}  // namespace acquisition

namespace {

// One show query; the answer text is copied and released at once.
std::optional<std::string> Query(const char* command) {
  char* answer = nullptr;
  UMCBILib__DUMCBICONN2Comm(UCONN2Handle, nullptr, command, &answer);
  // No answer becomes nullopt, which is how PRINTTABLE tells it from an empty text.
  if (answer == nullptr) return std::nullopt;
  std::string text(answer);
  CA_FreeMemory(answer);
  return text;
}

}  // namespace

void PRINTTABLE() {
  using namespace acquisition;
  for (int n = 1; n <= 12; ++n) {
    FormatAddress(SAPT, n);
    AddressPT = SAPT;
    UMCBILib__DUMCBICONN2SetAddress(UCONN2Handle, nullptr, AddressPT);
    UMCBILib__DUMCBICONN2Open(UCONN2Handle, nullptr);
    std::optional<std::string> SNUM = Query("SHOW_SNUM");
    std::optional<std::string> SHVOL = Query("SHOW_HV");
    std::optional<std::string> SHMODE = Query("SHOW_MODE");
    std::optional<std::string> SHLLD = Query("SHOW_LLD");
    std::optional<std::string> SHULD = Query("SHOW_ULD");

    if (SNUM) {
      std::string cell = SerialCell(*SNUM);
      SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColSerial, n), cell);
      if (OpenWindowFlag == 0) {
        WriteCalibrationCell(kResponseSerial, n, cell);
        WriteCalibrationCell(kDetectorSerial, n, cell);
      }
    }
    if (SHVOL) {
      // The size test comes before the index, so an answer of 11 characters or fewer gives 0 and
      // the red colour.
      VoltFlag = SHVOL->size() > 11 && (*SHVOL)[11] == '6' ? 1 : 0;
      SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColVoltage, n), VoltageCell(*SHVOL));
    }
    if (SHMODE) {
      ModeFlag = SHMODE->size() > 2 && (*SHMODE)[2] == 'L' ? 1 : 0;
      SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColMode, n),
                      ModeCell(*SHMODE, SHLLD, SHULD));
    }
    SetTableCellAttribute(panelHandle, PANEL_TABLE, MakePoint(kColVoltage, n), ATTR_TEXT_COLOR,
                          VoltFlag == 1 ? GoodColor() : BadColor());
    SetTableCellAttribute(panelHandle, PANEL_TABLE, MakePoint(kColMode, n), ATTR_TEXT_COLOR,
                          ModeFlag == 1 ? GoodColor() : BadColor());
    UMCBILib__DUMCBICONN2Close(UCONN2Handle, nullptr);
  }
  // Set after the loop, not inside it, so that the first pass copies the serial numbers of all the
  // detectors and not just the first one's.
  OpenWindowFlag = 1;
}
