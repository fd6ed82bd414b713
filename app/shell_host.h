// What the application object and the document ask of the windows that show a recording: the view, its
// record window with the channel tree and the curves window, and the main frame. The windows implement it
// when they exist; until then (and in tests) this base answers every call as a shell without windows
// would: nothing is shown, nothing is modified, no channel is displayed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CTVRChannel;
class CTVRChannelList;
class CTVRDisplaySettings;
class CTVRRecord;
class CTVRString;
class QPrinter;

namespace tvr::platform {
struct PopupMenuItem;
}

namespace tvr::app {

struct SaveSelectiveRequest;

class CShellHost {
public:
    virtual ~CShellHost() = default;

    // ---- view ----
    // Gives the keyboard focus to the curves window when it exists as a window.
    virtual void FocusCurvesWindow() {}
    virtual void FocusView() {}
    // The record window shows the document's record (again).
    virtual void ShowDocument() {}
    // Automatic redrawing of both curve windows.
    virtual void EnableCurveWindows(bool /*enable*/) {}
    // Applies the plot records of the settings to the curves window.
    virtual void SetDisplaySettings(const CTVRDisplaySettings& /*settings*/) {}
    // Ticks and groups the channel tree as the list says (one empty channel per tree channel).
    virtual void SetChannelSelection(const CTVRChannelList& /*selection*/) {}

    // ---- record window ----
    // Lets go of every pointer to the record's channels; called before the record frees them.
    virtual void ClearContents() {}
    virtual void SetReadOnly(bool /*readOnly*/) {}
    virtual bool IsRecordWindowModified() const { return false; }
    virtual void ClearRecordWindowModified() {}
    // The record of the spectra window; null when there is none.
    virtual CTVRRecord* GetSpectraRecord() { return nullptr; }

    // ---- channel tree ----
    // Fills the list with the tree's current selection (one empty channel per tree channel with its name,
    // group and checked state). The list is emptied first.
    virtual void GetChannelSelection(CTVRChannelList& list);

    // ---- curves window (the channel is the record's own, never a copy) ----
    virtual bool IsChannelCurveShown(const CTVRChannel& /*channel*/) const { return false; }
    virtual bool IsChannelValueListShown(const CTVRChannel& /*channel*/) const { return false; }
    virtual bool IsXChannel(const CTVRChannel& /*channel*/) const { return false; }
    // Runs `ask`, which puts the three questions above for many channels while nothing changes: the window
    // may answer them from an index it builds once instead of looking through all its curves each time.
    virtual void AskAboutManyChannels(const std::function<void()>& ask) const { ask(); }
    // 0 curves over X; 1 and 3 XY displays; 2 bars; 4 meters; 5 equal scale.
    virtual std::int32_t GetDisplayKind() const { return 0; }

    // ---- what the channel parameter and range dialogs need of the record window ----
    // The X axis Type of the curves window (1 standard, 2 absolute time, 3 relative time, ...); 0 without.
    virtual std::int32_t GetXAxisType() const { return 0; }
    // Fills the selective save's request from the curves window (X range, base time, standard values, unit,
    // X channel); false without a curves window.
    virtual bool GetSaveRangeRequest(SaveSelectiveRequest& /*request*/) const { return false; }
    // The markers of the curves window's plot of the channel move by the shift (x units).
    virtual void ShiftChannelMarkers(const CTVRChannel& /*channel*/, double /*shift*/) {}
    // The channel's plots leave both curve windows; called before the channel leaves the record.
    virtual void RemoveChannelPlots(const CTVRChannel& /*channel*/) {}
    // The record window refreshes every pane from the record (its UpdateAll).
    virtual void UpdateAll() {}

    // ---- record window panes (the commands of the View menu's pane switches) ----
    virtual void ShowPane(std::uint32_t /*command*/, bool /*show*/) {}
    virtual bool IsPaneShown(std::uint32_t /*command*/) const { return false; }
    // Lays the record window out again (after a pane switch).
    virtual void RelayoutView() {}

    // ---- main frame ----
    // Makes the menu tree the frame's menu bar (the texts are the program's text).
    virtual void SetMainMenu(const std::vector<tvr::platform::PopupMenuItem>& /*menu*/) {}
    // The frame, the record window and the status bar take the language (0 German, 1 English).
    virtual void SetLanguage(std::int32_t /*language*/) {}
    // Shows the help pages in the language.
    virtual void ShowHelp(std::int32_t /*language*/) {}
    virtual void UpdateMemoryStatus() {}
    // The document's path name changed; the frame retitles itself.
    virtual void UpdateTitle() {}
    // Status bar panes 2 and 3 show the two texts.
    virtual void SetStatusPanes(const CTVRString& /*text2*/, const CTVRString& /*text3*/) {}
    // The application's one printer (its choices live as long as the program); null without a frame.
    virtual QPrinter* GetPrinter() { return nullptr; }
    // The status bar's prompt says what the program is busy with (the text of string id, in the bar's
    // language) until EndWorkPrompt shows the idle prompt again.
    virtual void ShowWorkPrompt(std::int32_t /*stringId*/) {}
    virtual void EndWorkPrompt() {}
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

}  // namespace tvr::app
