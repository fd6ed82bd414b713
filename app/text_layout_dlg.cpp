/*
 * Builds the text-layout question from the caller's options and file, and shows the file's rows as
 * the import would read them. Every change to a control re-reads and redraws the rows through
 * ShowRows. Choices collects the controls into a copy of the given options. Options then takes the
 * decimal mark that the last preview actually read with. RunTextLayoutDialog shows the dialog
 * modally and writes the options back only when OK ends it.
 */
#include "app/text_layout_dlg.h"

#include "app/kalmoran_app.h"
#include "platform/qt/qstring_codec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <string>

namespace tvr::app {

namespace {

// Ids of the dialog's texts, each looked up through app.LoadString.
constexpr std::int32_t kTitle = 80905;
constexpr std::int32_t kExplanation = 80906;
constexpr std::int32_t kSeparatorLabel = 80907;
constexpr std::int32_t kHeaderLabel = 80908;
constexpr std::int32_t kAxisLabel = 80909;
constexpr std::int32_t kDateLabel = 80911;
constexpr std::int32_t kAutomatic = 80912;
constexpr std::int32_t kComma = 80913;
constexpr std::int32_t kSemicolon = 80914;
constexpr std::int32_t kTab = 80915;
constexpr std::int32_t kBlank = 80918;
constexpr std::int32_t kRemembered = 80916;
constexpr std::int32_t kMarkLabel = 80919;
constexpr std::int32_t kPoint = 80920;
constexpr std::int32_t kDateOrders = 80917;  // "DD.MM.YY|MM.DD.YY|YY.MM.DD|YY.DD.MM"
constexpr std::int32_t kOk = 4003;
constexpr std::int32_t kCancel = 4004;

// The separators the import can be told, in the combo box's order (the first is its own choice).
constexpr std::int32_t kSeparators[] = {CAsciiOptions::kSeparatorAuto, CAsciiOptions::kSeparatorComma,
                                        CAsciiOptions::kSeparatorSemicolon, CAsciiOptions::kSeparatorTab,
                                        CAsciiOptions::kSeparatorBlank};
// The decimal marks, in the combo box's order.
constexpr std::int32_t kMarks[] = {CAsciiOptions::kDecimalAuto, CAsciiOptions::kDecimalPoint,
                                   CAsciiOptions::kDecimalComma};

// A number as the rows show it, with the decimal mark chosen.
QString NumberText(double value, std::int32_t mark)
{
    // to_chars without a format writes the shortest text that reads back as the same double, so
    // 2.067 shows as "2.067" and 1234.0 as "1234"; 32 characters hold any such text.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    std::string text(digits, end);
    // Only the comma mark changes the text, so under it 2.067 shows as "2,067".
    if (mark == CAsciiOptions::kDecimalComma) std::replace(text.begin(), text.end(), '.', ',');
    return QString::fromStdString(text);
}

}  // namespace

CTextLayoutDlg::CTextLayoutDlg(const CKalmoranApp& app, CAsciiFile& file, const CAsciiOptions& options,
                               QWidget* parent)
    : QDialog(parent), m_file(file), m_options(options)
{
    // Every visible text is looked up by id through the application, never written here.
    const auto text = [&app](std::int32_t id) { return tvr::platform::ToQString(app.LoadString(id).View()); };
    setWindowTitle(text(kTitle));
    auto* layout = new QVBoxLayout(this);
    auto* explanation = new QLabel(text(kExplanation), this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    m_rows = new QTableWidget(this);
    // The preview is read-only: its cells can be neither edited nor selected.
    m_rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rows->setSelectionMode(QAbstractItemView::NoSelection);
    m_rows->setMinimumSize(560, 220);
    layout->addWidget(m_rows, 1);

    auto* form = new QFormLayout();
    m_separator = new QComboBox(this);
    for (const std::int32_t id : {kAutomatic, kComma, kSemicolon, kTab, kBlank})
        m_separator->addItem(text(id));
    // A stored separator that is not in kSeparators selects index 0, Automatic.
    const auto* chosen = std::find(std::begin(kSeparators), std::end(kSeparators), options.LoadSeparator);
    m_separator->setCurrentIndex(
        chosen == std::end(kSeparators) ? 0 : static_cast<int>(chosen - std::begin(kSeparators)));
    // Where another separator reads more of the rows as numbers than the import's own choice, the
    // question opens on that one: OK then reads the file as the rows show it at their best.
    if (options.LoadSeparator == CAsciiOptions::kSeparatorAuto) {
        CAsciiFile::TextLayout described;
        // The selection moves only when the analysis returns 0, is not certain, and proposes a
        // separator other than its own. kCharacters follows the combo's order, so a proposed ';'
        // selects index 2, Semicolon, and a character not in the table leaves the selection as it
        // is.
        if (file.DescribeLayout(&options, described) == 0 && !described.certain &&
            described.proposed != described.separator) {
            static constexpr char kCharacters[] = {0, ',', ';', '\t', ' '};
            const auto* at = std::find(std::begin(kCharacters), std::end(kCharacters), described.proposed);
            if (at != std::end(kCharacters))
                m_separator->setCurrentIndex(static_cast<int>(at - std::begin(kCharacters)));
        }
    }
    form->addRow(text(kSeparatorLabel), m_separator);
    m_headerLines = new QSpinBox(this);
    // -1 is the lowest value, and the spin box shows it as the Automatic text instead of a number.
    m_headerLines->setRange(-1, 999);
    m_headerLines->setSpecialValueText(text(kAutomatic));
    m_headerLines->setValue(options.HeaderLines);
    form->addRow(text(kHeaderLabel), m_headerLines);
    m_firstColumnAxis = new QCheckBox(text(kAxisLabel), this);
    // Only LoadXAxis 1 ticks the box; Choices writes back 1 or 0.
    m_firstColumnAxis->setChecked(options.LoadXAxis == 1);
    form->addRow(QString(), m_firstColumnAxis);
    m_dateFormat = new QComboBox(this);
    m_dateFormat->addItem(text(kAutomatic));
    // The date orders arrive as one '|'-separated string, and each part becomes an item after
    // Automatic.
    m_dateFormat->addItems(text(kDateOrders).split(QLatin1Char('|')));
    // Clamping makes a stored format outside the list select its nearest item, never no item.
    m_dateFormat->setCurrentIndex(std::clamp(options.LoadDateFormat, 0, m_dateFormat->count() - 1));
    form->addRow(text(kDateLabel), m_dateFormat);
    m_decimalMark = new QComboBox(this);
    for (const std::int32_t id : {kAutomatic, kPoint, kComma}) m_decimalMark->addItem(text(id));
    // The mark the analysis reads with is shown as chosen once it had to choose between the two.
    CAsciiFile::TextLayout described;
    file.DescribeLayout(&options, described);
    const std::int32_t mark = options.LoadDecimalMark != CAsciiOptions::kDecimalAuto ? options.LoadDecimalMark
                                                                                     : described.decimalMark;
    // A mark that is not in kMarks selects Automatic.
    const auto* markAt = std::find(std::begin(kMarks), std::end(kMarks), mark);
    m_decimalMark->setCurrentIndex(
        markAt == std::end(kMarks) ? 0 : static_cast<int>(markAt - std::begin(kMarks)));
    form->addRow(text(kMarkLabel), m_decimalMark);
    layout->addLayout(form);
    layout->addWidget(new QLabel(text(kRemembered), this));

    auto* buttons = new QDialogButtonBox(this);
    // OK is the default button, so Enter accepts the dialog.
    buttons->addButton(text(kOk), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(text(kCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The signals connect only after the controls hold their first values, so setting those values
    // above redraws nothing; the single call below draws the first preview.
    connect(m_separator, &QComboBox::currentIndexChanged, this, [this] { ShowRows(); });
    connect(m_headerLines, &QSpinBox::valueChanged, this, [this] { ShowRows(); });
    connect(m_dateFormat, &QComboBox::currentIndexChanged, this, [this] { ShowRows(); });
    connect(m_decimalMark, &QComboBox::currentIndexChanged, this, [this] { ShowRows(); });
    ShowRows();
}

CAsciiOptions CTextLayoutDlg::Options() const
{
    // Options swaps the chosen mark for m_shownMark, the mark the last ShowRows read with. The
    // read after OK then takes the numbers as the table showed them.
    CAsciiOptions options = Choices();
    options.LoadDecimalMark = m_shownMark;
    return options;
}

CAsciiOptions CTextLayoutDlg::Choices() const
{
    // Starting from the constructor's options lets every field without a control pass through
    // unchanged.
    CAsciiOptions options = m_options;
    // Clamping keeps the table lookups in range, even for the -1 of a combo with no selection.
    options.LoadSeparator = kSeparators[std::clamp(m_separator->currentIndex(), 0, 4)];
    // The spin box's range, -1 to 999, fits in int16_t.
    options.HeaderLines = static_cast<std::int16_t>(m_headerLines->value());
    options.LoadXAxis = m_firstColumnAxis->isChecked() ? 1 : 0;
    // The date format is the combo index itself: 0 is Automatic, then the orders in the order of
    // their string.
    options.LoadDateFormat = m_dateFormat->currentIndex();
    options.LoadDecimalMark = kMarks[std::clamp(m_decimalMark->currentIndex(), 0, 2)];
    return options;
}

void CTextLayoutDlg::ShowRows()
{
    CAsciiFile::TextLayout layout;
    const CAsciiOptions options = Choices();
    // The analysis gets Automatic unresolved, so layout.decimalMark is the mark it picks for these
    // choices.
    m_file.DescribeLayout(&options, layout);
    // Automatic reads with the mark the analysis finds for these choices, as a file it is certain of.
    m_shownMark = layout.decimalMark;
    std::size_t columns = 0;
    // Rows may hold different numbers of cells; the table takes the widest row, and shorter rows
    // leave their extra cells without items.
    for (const auto& row : layout.rows) columns = std::max(columns, row.size());
    // clear removes the previous preview's items before the table is resized.
    m_rows->clear();
    m_rows->setRowCount(static_cast<int>(layout.rows.size()));
    m_rows->setColumnCount(static_cast<int>(columns));
    QFont headerFont = m_rows->font();
    headerFont.setBold(true);
    for (std::size_t r = 0; r < layout.rows.size(); ++r) {
        // Rows before layout.headerLines are header rows. They are bold, sit on the alternate base
        // colour, and are never parsed as numbers.
        const bool header = static_cast<std::int32_t>(r) < layout.headerLines;
        for (std::size_t c = 0; c < layout.rows[r].size(); ++c) {
            const std::string& cell = layout.rows[r][c];
            double value = 0.0;
            // A data cell shows as a number only when it is not a missing value and parses under
            // the shown mark; it is then rewritten in shortest form. Under Point, for example,
            // "5,678" reads 5678 and shows as "5678".
            const bool number = !header && !CAsciiFile::IsMissingValue(cell.data(), cell.size()) &&
                                CAsciiFile::ParseNumber(cell.data(), cell.size(), value, m_shownMark);
            auto* item = new QTableWidgetItem(number ? NumberText(value, m_shownMark)
                                                     : tvr::platform::ToQString(cell));
            if (header) {
                item->setFont(headerFont);
                item->setBackground(palette().alternateBase());
            }
            m_rows->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    // Columns are fitted to their widest cell after every re-read.
    m_rows->resizeColumnsToContents();
}

bool RunTextLayoutDialog(const CKalmoranApp& app, CAsciiFile& file, CAsciiOptions& options, QWidget* parent)
{
    // The dialog works on the caller's file and a copy of the options, so options changes only
    // when OK ends it.
    CTextLayoutDlg dialog(app, file, options, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    options = dialog.Options();
    return true;
}

}  // namespace tvr::app
