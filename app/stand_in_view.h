// CStandInView: the view the frame hosts until CKalmoranView exists. It keeps the pane switches, lists the
// document's channels and answers every other view service as a shell without windows would (nothing
// displayed, nothing modified). CKalmoranView replaces it through tvr::app::CViewWindow.
#pragma once

#include "app/view_window.h"

#include <QWidget>

class CKalmoranApp;

namespace tvr::app {

class CStandInView : public QWidget, public CViewWindow {
public:
    explicit CStandInView(CKalmoranApp& app, QWidget* parent = nullptr);

    QWidget* Widget() override { return this; }
    void ShowDocument() override { update(); }
    void ShowPane(std::uint32_t command, bool show) override;
    bool IsPaneShown(std::uint32_t command) const override;
    void RelayoutView() override { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CKalmoranApp& m_app;
    bool m_shown[5] = {};
};

}  // namespace tvr::app
