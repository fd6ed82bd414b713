// The print preview: the printer's pages, one at a time, each drawn when it is shown and at the size it is
// shown, by the same page drawing the printer gets. A page of thousands of curves and labels costs one
// drawing at screen size instead of a recording of every command of every page before the first shows.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;

namespace tvr::platform {

// The preview's texts, in the program's language.
struct PrintPreviewTexts {
    QString title;
    QString firstPage;
    QString previousPage;
    QString nextPage;
    QString lastPage;
    QString fitWidth;
    QString fitPage;
    QString zoomIn;
    QString zoomOut;
    QString portrait;
    QString landscape;
    QString pageSetup;
    QString print;
};

class PrintPreview : public QDialog {
public:
    // Draws page `page` (from 1) of the printer's layout onto `paper`: an image of the printer's whole
    // paper at a smaller scale, filled white. Its resolution is the screen's times the zoom.
    using DrawPage = std::function<void(QImage& paper, int page)>;
    // The printer's dialogs, run from the preview; true when the user accepted.
    using Step = std::function<bool()>;

    // `pageCount` pages of `printer`, which must outlive the preview. `print` prints every page (after
    // the print dialog); when it reports success the preview closes as accepted. `pageSetup` may change
    // the printer's paper; the pages are drawn anew.
    PrintPreview(QPrinter& printer, int pageCount, DrawPage draw, Step print, Step pageSetup,
                 const PrintPreviewTexts& texts, QWidget* parent = nullptr);
    ~PrintPreview() override;

    int PageCount() const { return m_pageCount; }
    int CurrentPage() const { return m_page; }  // from 1; 0 without pages
    // The zoom: 1.0 shows the paper at its size on the screen.
    double Zoom() const { return m_zoom; }
    // The page as the preview shows it now, at the current page and zoom; a null image until it has been
    // drawn for them (when it is first painted).
    QImage ShownPage() const;
    // The button of one of the preview's actions (its text in the program's language), for the tests
    // that click it.
    QWidget* ButtonOf(const QString& text) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class PageView;
    enum class Fit { None, Width, Page };

    void GoTo(int page);
    void SetZoom(double zoom, Fit fit);
    void Refit();
    void PaperChanged();
    void UpdateControls();
    // The shown page at the current page and zoom, drawn now when it is not yet.
    const QImage& PageImage();
    QSizeF PaperInches() const;
    // The paper's size on the screen at the current zoom.
    QSize PaperPixels() const;

    QPrinter& m_printer;
    int m_pageCount = 0;
    int m_page = 0;
    double m_zoom = 1.0;
    Fit m_fit = Fit::Page;
    DrawPage m_draw;
    Step m_print;
    Step m_pageSetup;
    QImage m_shown;
    int m_shownPage = 0;  // which page m_shown holds (0: none)
    PageView* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLineEdit* m_pageEdit = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QAction* m_first = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    QAction* m_zoomIn = nullptr;
    QAction* m_zoomOut = nullptr;
    QAction* m_portrait = nullptr;
    QAction* m_landscape = nullptr;
};

}  // namespace tvr::platform
