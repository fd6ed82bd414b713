// The question asked when the import cannot tell a text file's layout for certain: the file's first
// rows as they will be read, under the choices the import has (separator, header lines, the first column
// as X axis, the order of a date's numbers, the decimal mark: with a mark chosen, the numbers of the data
// rows show as they are read). The rows are read again at every change, so the user sees
// what each choice makes of the file before it is read.
#pragma once

#include "formats/ascii_file.h"
#include "formats/ascii_options.h"

#include <QDialog>

class CKalmoranApp;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QTableWidget;

namespace tvr::app {

class CTextLayoutDlg : public QDialog {
public:
    CTextLayoutDlg(const CKalmoranApp& app, CAsciiFile& file, const CAsciiOptions& options,
                   QWidget* parent = nullptr);

    // The options with the choices of the controls; Automatic as the decimal mark is the mark the rows
    // were shown with, so that the read takes the numbers as the user saw them.
    CAsciiOptions Options() const;

    QComboBox* separator() const { return m_separator; }
    QSpinBox* headerLines() const { return m_headerLines; }
    QCheckBox* firstColumnAxis() const { return m_firstColumnAxis; }
    QComboBox* dateFormat() const { return m_dateFormat; }
    QComboBox* decimalMark() const { return m_decimalMark; }
    QTableWidget* rows() const { return m_rows; }

private:
    void ShowRows();
    // The choices as they stand in the controls (Automatic as kDecimalAuto).
    CAsciiOptions Choices() const;

    CAsciiFile& m_file;
    CAsciiOptions m_options;
    QComboBox* m_separator = nullptr;
    QSpinBox* m_headerLines = nullptr;
    QCheckBox* m_firstColumnAxis = nullptr;
    QComboBox* m_dateFormat = nullptr;
    QComboBox* m_decimalMark = nullptr;
    QTableWidget* m_rows = nullptr;
    std::int32_t m_shownMark = CAsciiOptions::kDecimalAuto;  // the mark the rows were read with
};

// Shows the question modally: true on OK with the choices in options.
bool RunTextLayoutDialog(const CKalmoranApp& app, CAsciiFile& file, CAsciiOptions& options, QWidget* parent);

}  // namespace tvr::app
