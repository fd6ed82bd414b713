// CTVRLanguageDialog: German or English. A click on a radio button writes the caller's language variable
// at once, so the choice holds however the dialog is closed.
#pragma once

#include "app/dialog_common.h"

#include <QEvent>

#include <cstdint>
#include <functional>

class CTVRLanguageDialog : public tvr::app::CAppDialog {
public:
    // `language` (0 German, 1 English) must outlive the dialog; its texts are in that language as it is
    // when the dialog opens.
    CTVRLanguageDialog(std::int32_t* language, QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnCancel() override;
    bool event(QEvent* event) override;

private:
    std::int32_t* m_pLanguage;
    std::int32_t m_original = 0;
    bool m_bFramedOnce = false;
};

// CSplashScreen: the start picture, shown until its timer (3000 ms) ends it; Escape does not.
class CSplashScreen : public tvr::app::CAppDialog {
public:
    static constexpr int kDurationMs = 3000;

    // Starts a one-shot timer of the given length that calls `elapsed`; the default is a QTimer.
    using TimerStarter = std::function<void(int ms, std::function<void()> elapsed)>;

    explicit CSplashScreen(int language = 0, QWidget* parent = nullptr);
    void SetTimerStarter(TimerStarter starter) { m_starter = std::move(starter); }

protected:
    void OnInitDialog() override;
    void OnCancel() override {}
    void OnOK() override {}
    void paintEvent(QPaintEvent* event) override;

private:
    TimerStarter m_starter;
};
