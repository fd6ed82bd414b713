// CAboutDlg: product name and version, the maker's line and the two web links. A link opens only an
// http or https address, with the desktop's browser, never through a shell.
#pragma once

#include <QDialog>
#include <QUrl>

#include <cstdint>

class QLabel;

class CAboutDlg : public QDialog {
public:
    // Control ids of the dialog.
    static constexpr std::int32_t kVersion = 1009;
    static constexpr std::int32_t kUpdates = 1018;
    static constexpr std::int32_t kMaker = 1060;
    static constexpr std::int32_t kWebsiteLink = 1066;
    static constexpr std::int32_t kAddressLink = 1058;

    CAboutDlg(std::int32_t language, QWidget* parent = nullptr);

    QLabel* Control(std::int32_t id) const;
    // Opens the address when it is an http or https URL; false (nothing opened) otherwise.
    static bool OpenLink(const QUrl& url);

private:
    QLabel* m_version = nullptr;
    QLabel* m_updates = nullptr;
    QLabel* m_maker = nullptr;
    QLabel* m_website = nullptr;
    QLabel* m_address = nullptr;
};
