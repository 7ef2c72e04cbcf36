// PELMWebViewerDataMember: the one access point to the process-wide state of
// the viewer and its container context. The state lives in the host's
// customisation object (PELMWebCustomBase::staticInstance), read afresh by
// every call; without one, reads give fixed fallbacks and writes are
// ignored. Also the viewer's properties and toolbar look-ups.
//
// All operations are static, take no lock and run on the caller's thread
// (the viewer's user-interface thread).
#pragma once

#include <cstdint>

#include "KORBaseUnknown.h"
#include "KORListValKORUnicodeString.h"
#include "KORString.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"
#include "PELMWebViewerType.h"

class KORDialog;
class KORDlgDocument;
class KORIWebToolbarItem;
class KORLightXmlElementItf;
class KORVizViewer;
class PELMWebCmdManager;

// A window handle of the host, stored as a 64-bit integer.
using PELMWebWindowHandle = void*;

class PELMWEB_EXPORT PELMWebViewerDataMember : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(PELMWebViewerDataMember)
 public:
  PELMWebViewerDataMember() = delete;

  // --- State reads (fallback without a customisation object) --------------
  static int IsActiveX();                                 // 1
  static int IsEmbeded();                                 // 1
  static int IsConnectedToContainer();                    // 1
  static int IsActivatePS();                              // 1
  static int IsFullyInstalled();                          // 0
  static int IsIntegrated();                              // 0
  static int IsNomad();                                   // 0
  static int IsRZV();                                     // 0
  static int IsTallowen();                                // 0
  static int IsZOBRA();                                   // 0
  static int IsUpdateBmpNeeded();                         // 0
  static int GetContainerProcessID();                     // 0
  static int GetSocketPortOfControl();                    // -1
  static int GetSocketPortOfProcess();                    // -1
  static KORUnicodeString GetContainerUrl();              // empty
  static KORUnicodeString GetInstallFolder();             // empty
  static PELMWebWindowHandle GetWindowHandleControl();    // null
  static PELMWebWindowHandle GetWindowHandleContainer();  // null
  static KORDlgDocument* GetMainDocument();               // null

  // --- Forwarding to the main document (null or 0 without one) ----------
  static KORVizViewer* GetCurrentViewer();
  static PELMWebViewerType GetCurrentViewerType();
  static PELMWebCmdManager* GetMainCmdManager();
  // With a null viewer, the main document itself (as a dialog).
  static KORDialog* GetDlgViewer(KORVizViewer* viewer);
  static void SetStatusBarText(const KORUnicodeString& text, KORVizViewer* viewer);

  // --- Application end -----------------------------------------------------
  // Asks the hosting process, over the loopback channel (request 11 on the
  // process port), to end the viewer. Nothing is read back and the caller
  // learns nothing of the outcome; without a published port (outside
  // 1..65535) nothing is sent. Bounded in time like every exchange.
  static void ExitApplication();
  // Ends the application from inside with exit code `code`: stores it in
  // PELMWebCustomBase::applicationReturnCode, fires the application-exit
  // event on the main document (its subscribers run first), detaches from
  // the external window and destroys the main application when it is an
  // interactive one. Does nothing without a customisation object, and
  // nothing when called again from inside an exit under way.
  static void ExitCommand(int code);

  // --- Properties and toolbars -------------------------------------------
  // The whole property text of the customisation object (empty without one).
  static KORUnicodeString GetPELMARWebProperties();
  // The host's answer for property `name`: `value` is emptied first. E_FAIL
  // without a customisation object or when it does not answer KORIWebCustom.
  static HRESULT GetPELMARWebProperty(const KORUnicodeString& name, KORUnicodeString& value);
  static HRESULT GetPELMARWebProperty(const KORUnicodeString& name, KORLightXmlElementItf& element);
  // The value of "TallowenKey"; empty when the look-up fails.
  static KORUnicodeString GetTallowenKey();
  // The main document's master toolbar item, with one reference for the
  // caller; null and E_FAIL when there is none.
  static HRESULT GetMasterToolbarItem(KORIWebToolbarItem*& item);
  // The item reached from the master item down `path` (names from the first
  // level); the master item itself for an empty path. One reference for the
  // caller; null and E_FAIL when an item is missing.
  static HRESULT GetToolbarItem(KORListValKORUnicodeString& path, KORIWebToolbarItem*& item);
  // The dialog object of the toolbar item named `name` in the description of
  // "PELMARWebViewerToolbars" (not reference counted). The description is
  // the property's element tree, or its text: the XML itself when it begins
  // with "<", else the path of the file holding it. E_FAIL, `dialog`
  // unchanged, when the description is missing or bad, names no such item,
  // or the viewer has no item on its path.
  static HRESULT GetToolbarItem(const KORUnicodeString& name, KORDialog*& dialog);

  // --- Number display and unit conversion ---------------------------------
  // (defined in PELMWebViewerDataMemberNumbers.cpp)
  // The user's choices are the settings repository "PELMWebUnits"
  // (PELMWebUnitsRepository); a change there shows on the next call. Values
  // inside the viewer are in the default units: millimetre for "LENGTH" and
  // "POINT", degree for "ANGLE", square millimetre for "AREA" (magnitude
  // texts compared exactly).

  // The largest number of decimals the formatter shows.
  static constexpr unsigned int REALS_DECIMALS_NB = 9;

  // `value` (in the default unit of `magnitude`) in the unit the user chose;
  // and back. An unknown magnitude, or a stored unit index without a unit,
  // leaves the value unchanged.
  static double ValueInCurrentUnit(double value, KORUnicodeString magnitude);
  static double ValueInDefaultUnit(double value, KORUnicodeString magnitude);
  // The display text of `value` under the number display choices: the
  // decimals of editable places, or of read-only ones when `readOnly` is
  // non-zero and "sameDisplay" is 0; exponential notation from 10 to the
  // power "exponentialGreater" and at or below 10 to minus
  // "exponentialLower"; trailing zeros removed unless "trailingZeros". NaN
  // gives "nan", infinities "inf" and "-inf", a negative zero "0". A stored
  // number of decimals above REALS_DECIMALS_NB is reported (once per
  // process) through KORFatalError and REALS_DECIMALS_NB decimals are used.
  static KORUnicodeString DoubleToString(double value, unsigned char readOnly);
  // DoubleToString of ValueInCurrentUnit(value, magnitude), one blank, and
  // the symbol of the chosen unit (empty for an unknown magnitude or unit).
  static KORUnicodeString DoubleToStringWithUnit(double value, KORUnicodeString magnitude, unsigned char readOnly);

 private:
  friend class PELMWebViewerDataMemberHostAccess;

  // --- State writes, for the host (ignored without a customisation object)
  static void SetActiveX(int value);
  static void SetActivatePS(int value);
  static void SetConnectedToContainer(int value);
  static void SetContainerProcessID(int value);
  static void SetSocketPortOfControl(int value);
  static void SetContainerUrl(const KORUnicodeString& url);
  static void SetInstallFolder(const KORUnicodeString& folder);
  static void SetWindowHandleControl(std::int64_t handle);
  static void SetWindowHandleContainer(std::int64_t handle);
  // Tells the host's customisation interface that a document is attached.
  static void AdviseDocumentAttached();
  // Hands a new property text to the host; E_FAIL without a customisation
  // object.
  static HRESULT UpdateProperties(const KORUnicodeString& properties);
  // Depth-first search (document order) of the element named `name` in a
  // toolbar description; on success `path` holds the item path to it.
  static HRESULT QueryPathToItem(const KORUnicodeString& name, KORLightXmlElementItf& description,
                                 KORListValKORUnicodeString& path);
};

// The host's door to the private operations of PELMWebViewerDataMember (the
// state writes and notices): the host fills the state through it.
class PELMWEB_EXPORT PELMWebViewerDataMemberHostAccess {
 public:
  static void SetActiveX(int value) { PELMWebViewerDataMember::SetActiveX(value); }
  static void SetActivatePS(int value) { PELMWebViewerDataMember::SetActivatePS(value); }
  static void SetConnectedToContainer(int value) { PELMWebViewerDataMember::SetConnectedToContainer(value); }
  static void SetContainerProcessID(int value) { PELMWebViewerDataMember::SetContainerProcessID(value); }
  static void SetSocketPortOfControl(int value) { PELMWebViewerDataMember::SetSocketPortOfControl(value); }
  static void SetContainerUrl(const KORUnicodeString& url) { PELMWebViewerDataMember::SetContainerUrl(url); }
  static void SetInstallFolder(const KORUnicodeString& f) { PELMWebViewerDataMember::SetInstallFolder(f); }
  static void SetWindowHandleControl(std::int64_t h) { PELMWebViewerDataMember::SetWindowHandleControl(h); }
  static void SetWindowHandleContainer(std::int64_t h) { PELMWebViewerDataMember::SetWindowHandleContainer(h); }
  static void AdviseDocumentAttached() { PELMWebViewerDataMember::AdviseDocumentAttached(); }
  static HRESULT UpdateProperties(const KORUnicodeString& p) { return PELMWebViewerDataMember::UpdateProperties(p); }
  static HRESULT QueryPathToItem(const KORUnicodeString& name, KORLightXmlElementItf& description,
                                 KORListValKORUnicodeString& path) {
    return PELMWebViewerDataMember::QueryPathToItem(name, description, path);
  }
};
