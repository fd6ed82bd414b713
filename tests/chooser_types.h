// The file types a dialog's file chooser offers, read while the chooser stands.
#pragma once

#include "platform/qt/file_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace tvr::test {

// The type names of the file chooser `open` shows, read while it stands, then cancelled.
inline QStringList ChooserTypesWhile(const std::function<void()>& open)
{
    QStringList types;
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* chooser = dynamic_cast<tvr::platform::FileChooser*>(modal);
        if (chooser != nullptr) {
            for (int i = 0; i < chooser->TypeBox()->count(); ++i) types << chooser->TypeBox()->itemText(i);
            chooser->reject();
        } else if (modal != nullptr && ++ticks > 500) {
            modal->close();  // not the chooser: the test fails rather than waits
        }
    });
    poll.start(5);
    open();
    return types;
}

}  // namespace tvr::test
