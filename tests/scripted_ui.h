// A stand-in for the program's dialogs in tests: every message box is recorded and answered from a
// script (or, when the script is empty, as if closed without a button); file choosers return queued
// choices. Printer dialogs are cancelled; the program's own dialogs are handed to a script, which plays
// the user and returns the result (without one they are cancelled, never shown).
#pragma once

#include "app/ui_services.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tvr::test {

class ScriptedUi : public tvr::app::CUiServices {
public:
    struct Box {
        std::string text;
        std::string caption;
        std::uint32_t type = 0;
    };

    std::int32_t MessageBox(const CTVRString& text, const CTVRString& caption, std::uint32_t type) override
    {
        boxes.push_back({std::string(text.View()), std::string(caption.View()), type});
        if (onBox) onBox();
        if (!answers.empty()) {
            const std::int32_t answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return (type & 0x0Fu) == tvr::app::MB_YESNO ? tvr::app::IDNO : tvr::app::IDOK;
    }
    tvr::app::FileChoice ChooseOpenFile(const tvr::app::FileDialogRequest& request) override
    {
        return NextChoice(request);
    }
    tvr::app::FileChoice ChooseSaveFile(const tvr::app::FileDialogRequest& request) override
    {
        return NextChoice(request);
    }
    // Answers printDialogAnswer (cancelled by default) and records the offered page range; onPrintDialog,
    // when set, plays the user's choices on the printer first.
    bool RunPrintDialog(QPrinter& printer, std::int32_t firstPage, std::int32_t lastPage) override
    {
        printRanges.push_back({firstPage, lastPage});
        if (onPrintDialog) onPrintDialog(printer);
        return printDialogAnswer;
    }
    bool RunPageSetupDialog(QPrinter&) override { return false; }
    // Runs onPreview when set (it may paint the pages onto a printer of its own), then onPreviewPages
    // (it may show the pages as the preview draws them); never printed.
    bool RunPrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint,
                         const tvr::app::PreviewPages& pages) override
    {
        if (onPreview) onPreview(printer, paint);
        if (onPreviewPages) onPreviewPages(printer, paint, pages);
        return false;
    }
    int RunDialog(QDialog& dialog) override { return onDialog ? onDialog(dialog) : 0; }

    // The texts of the boxes shown so far, in order.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Box& box : boxes) texts.push_back(box.text);
        return texts;
    }

    std::vector<Box> boxes;
    std::deque<std::int32_t> answers;
    std::deque<tvr::app::FileChoice> choices;
    std::vector<tvr::app::FileDialogRequest> requests;
    std::function<void()> onBox;  // runs while a box is "open" (before it is answered)
    bool printDialogAnswer = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> printRanges;
    std::function<void(QPrinter&)> onPrintDialog;
    // Plays the user on a dialog run modally; returns its result (QDialog::Accepted or Rejected).
    std::function<int(QDialog&)> onDialog;
    std::function<void(QPrinter&, const std::function<void(QPrinter*)>&)> onPreview;
    std::function<void(QPrinter&, const std::function<void(QPrinter*)>&, const tvr::app::PreviewPages&)>
        onPreviewPages;

private:
    tvr::app::FileChoice NextChoice(const tvr::app::FileDialogRequest& request)
    {
        requests.push_back(request);
        if (choices.empty()) return {};
        tvr::app::FileChoice choice = choices.front();
        choices.pop_front();
        return choice;
    }
};

}  // namespace tvr::test
