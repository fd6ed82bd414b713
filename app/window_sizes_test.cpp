// Every size the main window can take, with every choice of panes, must leave the program at rest: a pane
// squeezed to a few pixels once sent the layout round for good (a scroll bar shown, the text rewrapped, the
// bar hidden again, ...), and the program answered nothing more.
#include "app/commands.h"
#include "app/kalmoran_doc.h"
#include "recordwnd/comment_dialog.h"
#include "recordwnd/record_wnd.h"
#include "tests/block_builder.h"
#include "tests/program_menus.h"
#include "tests/running_program.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tvr::app;
using tvr::test::Bytes;

namespace {

// Counts what a layout going round produces: layout requests and scroll bars shown and hidden.
class LayoutTraffic : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::LayoutRequest || type == QEvent::ShowToParent || type == QEvent::HideToParent)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

Bytes Recording()
{
    Bytes file = Bytes::File();
    for (int k = 0; k < 3; ++k) {
        const std::string name = "Kanal " + std::to_string(k);
        Bytes p;
        p.U16(static_cast<std::uint16_t>(k)).U16(0).Str8(name.c_str()).Str8("Gruppe").Str8("").Str8("s");
        p.Str8("V").Str8("").U32(0).U8(0).U8(5).U8(0).F64(45000.5).F64(0.01).F64(0.0);
        file.Block(106, p);
    }
    for (int k = 0; k < 3; ++k) {
        Bytes p;
        for (int i = 0; i < 100; ++i) p.F64(k + 0.01 * i);
        file.DataBlock(34, static_cast<std::uint32_t>(k), p);
    }
    return file;
}

class WindowSizes : public tvr::test::RunningProgram {
protected:
    WindowSizes() : RunningProgram("window_sizes") {}

    // Runs the events until a round passes without layout traffic; false when that never happens within
    // far more rounds than any layout needs.
    bool ComesToRest()
    {
        LayoutTraffic traffic;
        qApp->installEventFilter(&traffic);
        bool rest = false;
        for (int round = 0; round < 60 && !rest; ++round) {
            traffic.count = 0;
            QApplication::processEvents();
            QApplication::sendPostedEvents();
            rest = traffic.count == 0;
        }
        qApp->removeEventFilter(&traffic);
        return rest;
    }
};

// Each case takes a quarter of the 32 choices of panes through every size: the sweep takes minutes of one
// core under the sanitizers, more than one process may take on a busy machine.
class WindowSizesOfPanes : public WindowSizes, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Choices, WindowSizesOfPanes, ::testing::Range(0, 4));

TEST_P(WindowSizesOfPanes, EverySizeWithEveryChoiceOfPanesComesToRest)
{
    const std::string path = m_tmp.Path() + "/three.kmd";
    ASSERT_TRUE(Recording().WriteTo(path));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(path.c_str()));
    Settle();
    CTVRRecordWnd& record = m_app.m_pView->GetRecordWnd();

    // A comment of many lines, typed as a user types it: its pane has text to wrap and to scroll.
    if (!record.IsCommentShown()) {
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_SHOW_COMMENT));
    }
    Settle();
    QPlainTextEdit* edit = record.GetCommentDialog().GetEdit();
    edit->setFocus();
    for (int line = 0; line < 12; ++line) {
        QTest::keyClicks(edit, QStringLiteral("Eine Zeile des Kommentars, lang genug zum Umbrechen"));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    Settle();

    struct Pane {
        std::uint32_t command;
        bool (CTVRRecordWnd::*shown)() const;
    };
    const Pane panes[] = {{ID_SHOW_TITLE, &CTVRRecordWnd::IsTitleShown},
                          {ID_SHOW_CHANNEL_TREE, &CTVRRecordWnd::IsChTreeShown},
                          {ID_SHOW_VALUES, &CTVRRecordWnd::IsValuesShown},
                          {ID_SHOW_VARIABLES, &CTVRRecordWnd::IsVariablesShown},
                          {ID_SHOW_COMMENT, &CTVRRecordWnd::IsCommentShown}};
    // The sizes users found the program stuck at, and a sweep from the smallest window up.
    std::vector<QSize> sizes = {{808, 495}, {681, 523}, {842, 513}, {640, 420}, {1000, 700}};
    for (int w = 800; w <= 816; w += 2) sizes.emplace_back(w, 581);
    for (int w = 360; w <= 900; w += 45)
        for (int h = 300; h <= 620; h += 64) sizes.emplace_back(w, h);

    for (int choice = GetParam() * 8; choice < GetParam() * 8 + 8; ++choice) {
        std::string shown;
        for (int p = 0; p < 5; ++p) {
            const bool want = (choice >> p & 1) != 0;
            if ((record.*panes[p].shown)() != want) {
                ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, panes[p].command));
            }
            shown += want ? '1' : '0';
        }
        for (const QSize& size : sizes) {
            m_frame->resize(size);
            ASSERT_TRUE(ComesToRest()) << "panes " << shown << " at " << size.width() << "x" << size.height();
        }
    }
}

// The user drags the border before the last bottom pane all the way to the right, pixel by pixel: the
// pane shrinks to its least width and no further, and the program stays at rest at every step.
TEST_F(WindowSizes, ABottomPaneDraggedToNothingComesToRest)
{
    const std::string path = m_tmp.Path() + "/three.kmd";
    ASSERT_TRUE(Recording().WriteTo(path));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(path.c_str()));
    CTVRRecordWnd& record = m_app.m_pView->GetRecordWnd();
    for (std::uint32_t command : {ID_SHOW_VALUES, ID_SHOW_VARIABLES, ID_SHOW_COMMENT}) {
        const bool shown = command == ID_SHOW_VALUES      ? record.IsValuesShown()
                           : command == ID_SHOW_VARIABLES ? record.IsVariablesShown()
                                                          : record.IsCommentShown();
        if (!shown) {
            ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, command));
        }
    }
    Settle();
    QPlainTextEdit* edit = record.GetCommentDialog().GetEdit();
    edit->setFocus();
    for (int line = 0; line < 12; ++line) {
        QTest::keyClicks(edit, QStringLiteral("Eine Zeile des Kommentars, lang genug zum Umbrechen"));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    for (const QSize& size : {QSize(808, 495), QSize(808, 581), QSize(1000, 700)}) {
        m_frame->resize(size);
        ASSERT_TRUE(ComesToRest());
        QSplitter* bottom = record.GetSplitterC();
        ASSERT_NE(bottom, nullptr);
        QSplitterHandle* handle = bottom->handle(bottom->count() - 1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        const int room = bottom->width() - handle->mapTo(bottom, grip).x();
        for (int dx = 0; dx <= room + 20; dx += 2) {
            QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(dx, 0)),
                             handle->mapToGlobal(QPointF(grip + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
            ASSERT_TRUE(ComesToRest()) << size.width() << "x" << size.height() << " dragged by " << dx;
        }
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(room + 20, 0));
        ASSERT_TRUE(ComesToRest());
        // The squeezed pane keeps a width to show its text in; it is never a sliver.
        EXPECT_GE(bottom->widget(bottom->count() - 1)->width(), 40) << size.width() << "x" << size.height();
    }
}

}  // namespace
