// Stand-ins for the record window's title strip, comment pane, variable list, value list and channel tree
// until those panes exist in this folder. Each keeps the members and operations the record window uses,
// under the real pane's name in a namespace of its own, so that the real classes replace them by changing
// the aliases in record_wnd.h and deleting this pair of files. They show their data plainly and lose
// nothing the user typed.
#pragma once

#include "foundation/string.h"
#include "foundation/time.h"
#include "platform/window.h"

#include <QWidget>

#include <cstdint>

class CTVRChannelList;
class CTVRCurveWnd;
class CTVRVariables;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTreeWidget;

namespace tvr::recordwnd::standin {

class CTVRTitleDialog : public QWidget {
public:
    explicit CTVRTitleDialog(QWidget* parent = nullptr);
    void SetTitle(const CTVRString& title);
    void SetTime(const CTVRTime& time) { m_StartTime = time; }
    void SetCreator(const CTVRString& name, const CTVRString& company);
    void SetLanguage(std::int32_t language) { m_nLanguage = language; }
    CTVRString GetTitle() const;
    void Clear();
    void SetReadOnly(bool readOnly);

    bool m_bReadOnly = false;
    bool m_bModified = false;
    HWND m_pNotifyWnd = nullptr;
    std::uint32_t m_nNotifyMsg = 0;

private:
    void OnEdited();
    QLineEdit* m_pEdit;
    CTVRString m_Title;
    CTVRString m_CreatorName;
    CTVRString m_CreatorCompany;
    CTVRTime m_StartTime;
    std::int32_t m_nLanguage = 0;
};

class CTVRCommentDialog : public QWidget {
public:
    explicit CTVRCommentDialog(QWidget* parent = nullptr);
    void SetText(const CTVRString& text);
    CTVRString GetText();
    void SetReadOnly(bool readOnly);
    void SetLanguage(std::int32_t language) { m_nLanguage = language; }
    void Clear() { SetText(CTVRString()); }

    bool m_bModified = false;
    HWND m_pNotifyWnd = nullptr;
    std::uint32_t m_nNotifyMsg = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_pEdit;
    CTVRString m_Text;
    std::int32_t m_nLanguage = 0;
};

class CTVRVariableDialog : public QWidget {
public:
    explicit CTVRVariableDialog(QWidget* parent = nullptr);
    void SetList(CTVRVariables* list);
    void Clear() { SetList(nullptr); }
    void SetLanguage(std::int32_t language) { m_nLanguage = language; }
    void Rebuild();
    void ReleaseGrid() {}
    std::int32_t GetRowCount() const;

    bool m_bReadOnly = false;
    bool m_bModified = false;

private:
    QTableWidget* m_pTable;
    CTVRVariables* m_pList = nullptr;
    std::int32_t m_nLanguage = 0;
};

class CTVRValuesDialog : public QWidget {
public:
    explicit CTVRValuesDialog(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetCurveWindow(CTVRCurveWnd* window) { m_pCurveWnd = window; }
    CTVRCurveWnd* GetCurveWindow() const { return m_pCurveWnd; }
    void SetLanguage(std::int32_t language) { m_nLanguage = language; }
    void Rebuild() {}
    void ReleaseGrid() {}
    void Clear() {}

private:
    CTVRCurveWnd* m_pCurveWnd = nullptr;
    std::int32_t m_nLanguage = 0;
};

class CTVRChannelTree : public QWidget {
public:
    explicit CTVRChannelTree(QWidget* parent = nullptr);
    void SetSources(CTVRChannelList* channels, CTVRCurveWnd* curves, CTVRCurveWnd* spectra);
    void Clear() { SetSources(nullptr, nullptr, nullptr); }
    // Fills the tree again from the channel list: groups first, then channels without a group.
    void Refresh();
    void SetLanguage(std::int32_t language) { m_nLanguage = language; }
    // Top-level items and, under the groups, channels.
    QTreeWidget* GetTree() const { return m_pTree; }
    std::int32_t GetRefreshCount() const { return m_nRefreshCount; }

    bool m_bReadOnly = false;

private:
    QTreeWidget* m_pTree;
    CTVRChannelList* m_pChannels = nullptr;
    std::int32_t m_nLanguage = 0;
    std::int32_t m_nRefreshCount = 0;
};

}  // namespace tvr::recordwnd::standin
