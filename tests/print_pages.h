// What the print tests share: a recording whose state channels label every sample with their value texts,
// and the pages of a PDF file as pdftoppm (poppler-utils) paints them.
#pragma once

#include "tests/block_builder.h"
#include "tests/recording_blocks.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::test {

// Eight valves in one pane (no unit), each switching between three states every seven samples, each state
// text naming its valve; beside them a pressure curve.
inline Bytes ValvesRecording()
{
    Bytes file = Bytes::File();
    for (std::uint16_t k = 0; k < 8; ++k) {
        const std::string name = "Ventil " + std::to_string(k);
        file.Raw(ChannelHeader(k, name.c_str(), "Anlage", "", 0.01));
        const char* const states[] = {"Zu ", "Offen ", "St\xF6rung "};
        for (std::uint32_t t = 0; t < 3; ++t) {
            const std::string text = states[t] + std::to_string(k);
            file.Block(107, Bytes().U16(k).U32(t + 1).U8(static_cast<std::uint32_t>(text.size())).Raw(text));
        }
        Bytes values;
        for (std::uint32_t i = 0; i < 48; ++i) values.F64(1 + (i / 7 + k) % 3);
        file.DataBlock(34, k, values);
    }
    file.Raw(ChannelHeader(8, "Druck", "Anlage", "bar", 0.01));
    Bytes pressure;
    for (std::uint32_t i = 0; i < 48; ++i) pressure.F64(2.0 + 0.05 * i);
    file.DataBlock(34, 8, pressure);
    return file;
}

// The pages of a PDF file as pdftoppm paints them with its size options (e.g. "-r 150", or "-scale-to-x W
// -scale-to-y H"), into `folder`; empty when that fails.
inline std::vector<QImage> PdfPages(const QString& pdf, const QStringList& size, const QString& folder)
{
    std::vector<QImage> pages;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (tool.isEmpty()) return pages;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QProcess process;
    process.start(tool, QStringList(size) << pdf << folder + QStringLiteral("/p"));
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return pages;
    // p-1.ppm ... or p-01.ppm ...: the same width for every number, so the names sort as the pages.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("p-*.ppm")}, QDir::Files, QDir::Name))
        pages.push_back(QImage(folder + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32));
    return pages;
}

}  // namespace tvr::test
