// CTVRRecordWnd: the window that shows one recording. It owns the title strip, comment pane, variable list,
// value list, channel tree and two curve windows (the curves and, never switched on by the shell, the
// spectra of every channel) and arranges them in nested splitters that the Show switches rebuild. The
// record itself belongs to the document: whoever frees or replaces it calls SetRecord or ClearContents
// first, and everything that arrives later without a record does nothing.
#pragma once

#include "curvewnd/curve_wnd.h"
#include "model/channel_list.h"
#include "platform/window.h"
#include "recordwnd/channel_tree.h"
#include "recordwnd/comment_dialog.h"
#include "recordwnd/title_dialog.h"
#include "recordwnd/values_dialog.h"
#include "recordwnd/variable_dialog.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class CTVRDisplaySettings;
class CTVRRecord;
class CTVRSplitterView;
class QFrame;
class QSplitter;

class CTVRRecordWnd : public QWidget, private tvr::platform::MessageTarget {
public:
    static constexpr std::uint32_t kMsgTextChanged = WM_USER + 1;
    static constexpr std::uint32_t kMsgPaneResized = WM_USER + 2;
    static constexpr std::uint32_t kMsgDisplayKind = WM_USER + 3;
    static constexpr std::int32_t kSpectraNotComputable = 10256;
    static constexpr COLORREF kOverlayColor = 0xFF0000;
    static constexpr std::uint16_t kTitleHeight = 50;
    static constexpr std::uint16_t kBottomHeight = 100;
    static constexpr int kLeastPaneWidth = 64;  // the bottom panes' least width in pixels
    // The channel tree's first width: a quarter of the window within these bounds.
    static constexpr int kTreeLeastWidth = 180;
    static constexpr int kTreeMostWidth = 300;

    explicit CTVRRecordWnd(QWidget* parent = nullptr);
    // The first of the panes' windows that Tab reaches as the window is read.
    QWidget* FirstTabStop();
    // The last stop Tab can reach (a disabled button is passed by).
    QWidget* LastTabStop();
    ~CTVRRecordWnd() override;
    CTVRRecordWnd(const CTVRRecordWnd&) = delete;
    CTVRRecordWnd& operator=(const CTVRRecordWnd&) = delete;

    // Makes the window a child of parent at rect (style: WS_VISIBLE shows it) and builds the layout; false
    // when it exists already or the layout cannot be built. CreateEx takes an extended style and an id,
    // both without meaning here.
    bool Create(const CTVRString& name, std::uint32_t style, const CTVRRect& rect, QWidget* parent);
    bool CreateEx(std::uint32_t exStyle, const CTVRString& name, std::uint32_t style, const CTVRRect& rect,
                  QWidget* parent, std::int32_t id);
    bool IsCreated() const { return m_bCreated; }
    HWND GetHwnd() const { return m_Handle.Get(); }

    // Shows the record (not owned; null shows nothing). checkPlots: keep the channels' panes when the
    // record's display settings do not match its plots.
    void SetRecord(CTVRRecord* record, bool checkPlots);
    CTVRRecord* GetRecord() const { return m_pRecord; }
    void UpdateAll();
    bool IsModified() const;
    void ClearModified();
    void SetLanguage(std::int32_t language);
    std::int32_t GetLanguage() const { return m_nLanguage; }
    void SetReadOnly(bool readOnly);
    void SetCommentReadOnly(bool readOnly);
    void SetTitleReadOnly(bool readOnly);
    void SetVariablesReadOnly(bool readOnly);
    void SetCurvesReadOnly(bool readOnly);
    void SetSpectraReadOnly(bool readOnly);

    void ShowTitle(bool show);
    void ShowComment(bool show);
    void ShowVariables(bool show);
    void ShowValues(bool show);
    void ShowChTree(bool show);
    void ShowFFTWindow(bool show);
    void ShowProcessWindow(bool show) { m_bShowProcess = show; }
    bool IsTitleShown() const { return m_bShowTitle; }
    bool IsCommentShown() const { return m_bShowComment; }
    bool IsVariablesShown() const { return m_bShowVariables; }
    bool IsValuesShown() const { return m_bShowValues; }
    bool IsChTreeShown() const { return m_bShowChTree; }
    bool IsFFTWindowShown() const { return m_bShowFFT; }
    bool IsProcessWindowShown() const { return m_bShowProcess; }

    // Appends copies of the spectrum channels and the spectra window's settings to the record.
    void GetSpectraRecord(CTVRRecord& record);
    // rebuild: one new spectrum channel per record channel first. A failed channel keeps the record
    // channel's group, name and unit; the overlay says so when none could be computed.
    void ComputeSpectra(bool rebuild);
    void UpdateSpectra();
    const CTVRChannelList& GetSpectrumChannels() const { return m_SpectrumChannels; }

    // Lets go of the record and of every pointer to its channels and variables.
    void ClearContents();
    void DestroyLayout();

    void SetPlotVisible(const CTVRString& group, const CTVRString& name, std::int32_t visible, bool redraw);
    void SetCurveSettings(const CTVRDisplaySettings& settings);
    void SetAutoRedraw(bool on);
    void SetOnline(bool online) { m_CurveWnd.SetOnline(online); }
    bool IsOnline() const { return m_CurveWnd.IsOnline(); }
    // Runs the text-changed handler: title and comment into the record.
    void StoreTexts() { OnTextChanged(); }
    // The first column of the curve row's splitter shrinks to its minimum and comes back.
    void CollapseTreeColumn();
    void RestoreTreeColumn();
    std::int32_t GetTreeColumnWidth() const;
    // The title row's and the bottom row's heights and the channel tree's width as the user left them (0:
    // the default). A rebuild of the panes keeps them, and the options keep them for the next start.
    struct PaneSizes {
        std::int32_t title = 0;
        std::int32_t bottom = 0;
        std::int32_t tree = 0;
    };
    PaneSizes GetPaneSizes() const;
    void SetPaneSizes(const PaneSizes& sizes);

    // ---- parts (for the view and tests) ----
    CTVRCurveWnd& GetCurvesWindow() { return m_CurveWnd; }
    CTVRCurveWnd& GetSpectraWindow() { return m_FFTWnd; }
    CTVRTitleDialog& GetTitleDialog() { return m_TitleDlg; }
    CTVRCommentDialog& GetCommentDialog() { return m_CommentDlg; }
    CTVRVariableDialog& GetVariableDialog() { return m_VariableDlg; }
    CTVRValuesDialog& GetValuesDialog() { return m_ValuesDlg; }
    CTVRChannelTree& GetChannelTree() { return m_ChannelTree; }
    // Splitters A (rows: title, curves, bottom), B (tree, curves, spectra) and C (values, variables,
    // comment); null where the layout has none.
    QSplitter* GetSplitterA() const { return m_pSplitterA; }
    QSplitter* GetSplitterB() const { return m_pSplitterB; }
    QSplitter* GetSplitterC() const { return m_pSplitterC; }
    // The sunken frame that holds the curves window when no splitter exists.
    QFrame* GetClientEdge() const { return m_pClientEdge; }
    std::uint16_t GetTitleHeight() const { return m_nTitleHeight; }
    std::uint16_t GetBottomHeight() const { return m_nBottomHeight; }
    // How many times the splitters were built.
    std::int32_t GetLayoutCount() const { return m_nLayoutCount; }

    bool CreateLayout();
    void OnSize();
    void OnSplitterMoved();
    void OnTextChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;
    void Init();
    void UpdateTitle();
    void UpdateComment();
    void UpdateVariables();
    void UpdateValues();
    void UpdateChannelTree();
    void RefreshCurves();
    void ApplyShow(bool& flag, bool show);
    void DeleteSplitters();
    CTVRSplitterView* NewPane(QWidget* parent, QWidget* hosted);
    std::int32_t CountBottomPanes() const;
    // Panes whose resizing the re-size switches off while it moves the splitters.
    void EnableNotifyingPanes(bool enable);
    // The Tab order of the panes' windows, in reading order.
    void FollowReadingOrder();
    std::vector<QWidget*> ReadingOrder();
    void FillSpectraWindow(bool rezoom);

    CTVRTitleDialog m_TitleDlg;
    CTVRCommentDialog m_CommentDlg;
    CTVRVariableDialog m_VariableDlg;
    CTVRValuesDialog m_ValuesDlg;
    CTVRChannelTree m_ChannelTree;
    CTVRCurveWnd m_CurveWnd;
    CTVRCurveWnd m_FFTWnd;
    CTVRRecord* m_pRecord = nullptr;
    CTVRChannelList m_SpectrumChannels;
    QSplitter* m_pSplitterA = nullptr;
    QSplitter* m_pSplitterB = nullptr;
    QSplitter* m_pSplitterC = nullptr;
    QFrame* m_pClientEdge = nullptr;
    CTVRSplitterView* m_pTitlePane = nullptr;
    std::int32_t m_nLanguage = 0;
    bool m_bCreated = false;
    bool m_bShowTitle = false;
    bool m_bShowComment = true;
    bool m_bShowVariables = true;
    bool m_bShowValues = false;
    bool m_bShowChTree = false;
    bool m_bShowFFT = false;
    bool m_bShowProcess = false;
    std::uint16_t m_nTitleHeight = 0;
    std::uint16_t m_nBottomHeight = 0;
    std::int32_t m_nLayoutCount = 0;
    // Pane notifications while the splitters are built carry no user's drag.
    bool m_bBuilding = false;
    std::int32_t m_nSavedTreeWidth = -1;
    PaneSizes m_PaneSizes;
    tvr::platform::WindowHandle m_Handle;
};
