/*
 * Tests CTVREditCtrl through real widget events. An Owner widget stands in for the owning window
 * and records the notifications sent to its handle and the keys that reach it. Each test opens an
 * editor over the owner, sends keys or moves the focus with QTest and processEvents, and then
 * checks geometry, notifications, visibility and the kept text. SetUp shows and activates the
 * owner so focus changes actually deliver focus events.
 */
#include "controls/edit_ctrl.h"

#include "platform/window.h"

#include "tests/widget_application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The owner: a window that records the keys reaching it and the editor's notifications.
class Owner : public QWidget {
public:
    Owner()
        : handle([this](std::uint32_t message, WPARAM w, LPARAM l) {
              messages.push_back({message, w, l});
              if (onMessage) onMessage();
              return LRESULT(0);
          })
    {
        resize(300, 200);
        // The owner must accept focus so it can take the focus away from the editor.
        setFocusPolicy(Qt::StrongFocus);
    }
    struct Message {
        std::uint32_t message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> messages;
    std::vector<int> keys;
    std::function<void()> onMessage;
    tvr::platform::WindowHandle handle;

protected:
    // Collects only keys that the editor lets through to its parent.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// Widgets of the fixture need the application before they are made.
struct WithApplication {
    WithApplication() { tvr::test::EnsureWidgetApplication(); }
};

// WithApplication is a base, so it is constructed before the member owner, since a QWidget needs
// the application first.
class EditCtrlTest : public ::testing::Test, private WithApplication {
protected:
    void SetUp() override
    {
        tvr::test::EnsureWidgetApplication();
        owner.show();
        // Without an active window, focus changes would not produce the focus-out events the
        // editor reacts to.
        QApplication::setActiveWindow(&owner);
        QApplication::processEvents();
    }
    CTVREditCtrl* Open(const char* text, std::uint32_t message = WM_USER + 1)
    {
        auto* editor = new CTVREditCtrl(&owner, owner.handle.Get());
        editor->m_Text = text;
        editor->m_nMessage = message;
        // These parameters are compared against the recorded notification, 3 and 1.
        editor->m_wParam = 3;
        editor->m_lParam = 1;
        // The rectangle is given in screen coordinates from owner-local (20, 30), so Create must
        // map it back to geometry (20, 30, 120, 22).
        const QPoint at = owner.mapToGlobal(QPoint(20, 30));
        editor->SetEditRect(at.x(), at.y(), 120, 22);
        EXPECT_TRUE(editor->Create());
        return editor;
    }
    Owner owner;
};

TEST_F(EditCtrlTest, OpensOverItsScreenRectangleInsideTheOwner)
{
    CTVREditCtrl* editor = Open("abc");
    EXPECT_EQ(editor->parentWidget(), &owner);
    EXPECT_FALSE(editor->isWindow());
    EXPECT_EQ(editor->geometry(), QRect(20, 30, 120, 22));
    EXPECT_EQ(editor->GetEditControl()->text(), QStringLiteral("abc"));
    EXPECT_TRUE(editor->GetEditControl()->hasFocus());
}

TEST_F(EditCtrlTest, EnterNotifiesOnceAndEscapeOrNoMessageStaysSilent)
{
    struct Case {
        const char* name;
        int key;
        std::uint32_t message;
        std::size_t notifications;
    };
    // Return with a message gives one notification, while Escape and Return with message 0 give
    // none; the text is kept in all three.
    for (const Case& c :
         {Case{"enter", Qt::Key_Return, WM_USER + 1, 1}, Case{"escape", Qt::Key_Escape, WM_USER + 1, 0},
          Case{"no message", Qt::Key_Return, 0, 0}}) {
        SCOPED_TRACE(c.name);
        owner.messages.clear();
        CTVREditCtrl* editor = Open("old", c.message);
        editor->GetEditControl()->setText(QStringLiteral("new"));
        QTest::keyClick(editor->GetEditControl(), static_cast<Qt::Key>(c.key));
        // The focus loss that follows would end an edit, but m_bEnded already blocks a second
        // notification.
        editor->GetEditControl()->clearFocus();  // a focus loss after the end is no second edit
        owner.setFocus();
        QApplication::processEvents();
        ASSERT_EQ(owner.messages.size(), c.notifications);
        if (c.notifications == 1) {
            EXPECT_EQ(owner.messages[0].message, WM_USER + 1);
            EXPECT_EQ(owner.messages[0].wParam, 3u);
            EXPECT_EQ(owner.messages[0].lParam, 1);
        }
        EXPECT_FALSE(editor->isVisible());
        // Escape keeps the typed text too, because EndEdit stores it before it decides whether to
        // notify.
        EXPECT_EQ(editor->GetText(), "new");
        delete editor;
    }
}

TEST_F(EditCtrlTest, FocusLossEndsTheEdit)
{
    CTVREditCtrl* editor = Open("x");
    // A mouse focus change is not a popup reason, so it ends the edit with a notification.
    owner.setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(owner.messages.size(), 1u);
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(EditCtrlTest, OwnerMayDeleteTheEditorFromItsHandler)
{
    QPointer<CTVREditCtrl> editor = Open("x");
    // The handler only schedules deletion, so EndEdit can still hide the editor safely after the
    // message returns.
    owner.onMessage = [&] { editor->deleteLater(); };
    QTest::keyClick(editor->GetEditControl(), Qt::Key_Return);
    owner.onMessage = nullptr;
    // Flushing deferred deletes destroys the editor now, which makes the QPointer null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(owner.messages.size(), 1u);
}

TEST_F(EditCtrlTest, NavigationKeysStayInTheEditor)
{
    CTVREditCtrl* editor = Open("x");
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp}) {
        QTest::keyClick(editor->GetEditControl(), key);
    }
    // The filter consumes the four navigation keys, while F5, unused by the line edit, propagates
    // to the owner, so the owner records F5 alone.
    QTest::keyClick(editor->GetEditControl(), Qt::Key_F5);  // other keys the line edit ignores do go on
    EXPECT_EQ(owner.keys, std::vector<int>{Qt::Key_F5});
    EXPECT_TRUE(editor->isVisible());
}

// Counts the clearly red pixels of the editor's picture.
int RedPixels(CTVREditCtrl& editor)
{
    const QImage image = editor.GetEditControl()->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Loose thresholds so that anti-aliased red glyph pixels count as red.
            count += c.red() > 180 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
        }
    }
    return count;
}

TEST_F(EditCtrlTest, TextColourMinusOneIsThePalettesOtherwiseTheGivenColour)
{
    // -1 keeps the owner palette, so no red pixels appear; 0x0000FF is pure red in the 0x00BBGGRR
    // layout.
    for (COLORREF colour : {static_cast<COLORREF>(-1), COLORREF(0x0000FF)}) {
        SCOPED_TRACE(colour);
        auto* editor = new CTVREditCtrl(&owner, owner.handle.Get());
        editor->m_Text = "MMMMMMMM";
        editor->m_TextColor = colour;
        editor->SetEditRect(owner.mapToGlobal(QPoint()).x(), owner.mapToGlobal(QPoint()).y(), 150, 24);
        ASSERT_TRUE(editor->Create());
        if (colour == 0x0000FF) {
            EXPECT_GT(RedPixels(*editor), 10);
        } else {
            EXPECT_EQ(RedPixels(*editor), 0);
        }
        delete editor;
    }
}

}  // namespace
