/*
 * Shows a file chooser that reads folders itself with POSIX calls and keeps every name as the
 * system's bytes beside a UTF-8 reading of them, so a name that is not valid UTF-8 can still be
 * chosen. SetFolder normalises a path and calls Relist, which reads the folder into m_entries and
 * the QStandardItemModel; the EntryOrder proxy sorts that model for the tree view. A row that
 * becomes current offers its name to the line edit, and m_offeredBytes keeps its exact bytes.
 * accept turns the typed text back into bytes through NameBytes, checks the resulting path and
 * stores it in m_chosen. The places list is rebuilt by FillPlaces from the home, desktop and
 * documents folders, the recording folder, recent folders, the root and the mount table.
 */
#include "platform/qt/file_chooser.h"

#include <QCollator>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <dirent.h>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>

namespace tvr::platform {
namespace {

// The bytes and folder roles sit on the name item in column 0, and kOrderRole sits on the size
// item (column 1) and the time item (column 3).
constexpr int kBytesRole = Qt::UserRole + 1;   // the entry's name as the system's bytes
constexpr int kFolderRole = Qt::UserRole + 2;  // true for a folder
constexpr int kOrderRole = Qt::UserRole + 3;   // size or time, for the columns that sort by number

QString Tr(const char* context, const char* text) { return QCoreApplication::translate(context, text); }
QString DialogText(const char* text) { return Tr("QFileDialog", text); }
// The words Qt's chooser does not have: the program's translator gives them under this context.
QString Own(const char* text) { return Tr("FileChooser", text); }

// The system's reason for an error in English, the words the program's translator knows.
QString Reason(int error)
{
    // Created once and kept for the whole process; strerror_l gives the C locale's English text
    // whatever locale the program runs in, so the translator under "FileChooser" can match it; if
    // newlocale fails, plain strerror is used.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return Own(c != locale_t{} ? ::strerror_l(error, c) : ::strerror(error));
}

// A folder the desktop names (desktop, documents) as the system's bytes.
std::string StandardFolder(QStandardPaths::StandardLocation location)
{
    // encodeName gives the path in the encoding the system uses for file names.
    return QFile::encodeName(QStandardPaths::writableLocation(location)).toStdString();
}

// The last component: "/media/usb" gives "usb"; "/" and any path ending in a slash come back
// whole.
std::string NameOf(const std::string& folder)
{
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos || slash + 1 == folder.size() ? folder : folder.substr(slash + 1);
}

// How the system's bytes of a name read: UTF-8, a byte that is none as the replacement character.
QString Shown(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Expects a path without a trailing slash: "/home/u" gives "/home", "/home" and "/" give "/", and
// a path with no slash at all also gives "/".
std::string ParentOf(const std::string& folder)
{
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

std::string CurrentFolder()
{
    char buffer[PATH_MAX];
    // getcwd fails when the current folder is gone or its path does not fit PATH_MAX; the root is
    // used then.
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the system refuses the path for its length: a name in a folder deeper than it takes in one path.
bool TooLong(const std::string& path)
{
    struct stat info {};
    // errno is read straight after the failing stat, before any other call can change it.
    return ::stat(path.c_str(), &info) != 0 && errno == ENAMETOOLONG;
}

// Such a path as a warning shows it: its head and its end, the middle left out.
QString TooLongText(const std::string& path)
{
    const QString shown = Shown(path);
    // 30 characters, the ellipsis and 49 characters make 80, so the shortened text is never longer
    // than one that is shown whole.
    const QString brief = shown.size() <= 80 ? shown : shown.left(30) + QChar(0x2026) + shown.right(49);
    return brief + QLatin1Char('\n') + Reason(ENAMETOOLONG);
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Folders first, then by the column: names as people read them (numbers by value, case aside), sizes
// and times by number.
class EntryOrder : public QSortFilterProxyModel {
public:
    explicit EntryOrder(QObject* parent) : QSortFilterProxyModel(parent)
    {
        // Numeric mode orders "take2" before "take10".
        m_collator.setNumericMode(true);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const QModelIndex leftName = left.siblingAtColumn(0);
        const QModelIndex rightName = right.siblingAtColumn(0);
        const bool leftFolder = leftName.data(kFolderRole).toBool();
        const bool rightFolder = rightName.data(kFolderRole).toBool();
        // Qt sorts descending by swapping the two sides, so returning the right side's flag in
        // that case keeps folders above files in both directions.
        if (leftFolder != rightFolder) return sortOrder() == Qt::AscendingOrder ? leftFolder : rightFolder;
        // Size and date compare their kOrderRole numbers, not their formatted text; a folder's
        // size is -1.
        if (left.column() == 1 || left.column() == 3)
            return left.data(kOrderRole).toLongLong() < right.data(kOrderRole).toLongLong();
        if (left.column() == 2) {
            const int byType = m_collator.compare(left.data().toString(), right.data().toString());
            // Equal types fall through to the name, so files of one type stay in name order.
            if (byType != 0) return byType < 0;
        }
        const int byName = m_collator.compare(leftName.data().toString(), rightName.data().toString());
        if (byName != 0) return byName < 0;
        // The last tie-break is the raw bytes, so two names that read alike (bytes shown as the
        // replacement character) still get a fixed order.
        return leftName.data(kBytesRole).toByteArray() < rightName.data(kBytesRole).toByteArray();
    }

private:
    QCollator m_collator;
};

}  // namespace

// Returns the mount points below /media/, /run/media/ or /mnt/ (never those folders themselves),
// each once and in table order; a line without a blank is skipped.
std::vector<std::string> VolumesFromMountTable(const std::string& table)
{
    std::vector<std::string> volumes;
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        // The last line may have no newline; it runs to the end of the table.
        if (end == std::string::npos) end = table.size();
        const std::string line = table.substr(start, end - start);
        start = end + 1;
        // "device mount-point type options ...": blanks and backslashes of the mount point stand as \ooo.
        const std::size_t first = line.find(' ');
        if (first == std::string::npos) continue;
        const std::size_t second = line.find(' ', first + 1);
        const std::string field =
            line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        std::string point;
        for (std::size_t i = 0; i < field.size(); ++i) {
            // The first digit may only be 0 to 3, so the value fits in a byte (\377 is 255).
            auto octal = [&field](std::size_t at, char high) {
                return field[at] >= '0' && field[at] <= high;
            };
            // All three digits must be present: "/media/My\040Disk" becomes "/media/My Disk",
            // while a trailing "\04" is kept as it stands.
            if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1, '3') && octal(i + 2, '7') &&
                octal(i + 3, '7')) {
                // For example \134 gives 1*64 + 3*8 + 4 = 92, the backslash.
                point += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                           (field[i + 3] - '0'));
                i += 3;
            } else {
                point += field[i];
            }
        }
        for (const char* under : {"/media/", "/run/media/", "/mnt/"}) {
            const std::string prefix(under);
            // Longer than the prefix, so "/mnt/" alone is left out; the break stops a point from
            // being added twice.
            if (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0 &&
                std::find(volumes.begin(), volumes.end(), point) == volumes.end()) {
                volumes.push_back(point);
                break;
            }
        }
    }
    return volumes;
}

// FillPlaces runs before SetFolder so that SyncPlaces can mark the starting folder's place; Relist
// finds no types yet (index -1) and lists every file.
FileChooser::FileChooser(Mode mode, QWidget* parent) : QDialog(parent), m_mode(mode)
{
    auto* layout = new QGridLayout(this);

    m_lookIn = new QComboBox(this);
    m_lookIn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* lookInLabel = new QLabel(DialogText("Look in:"), this);
    lookInLabel->setBuddy(m_lookIn);
    m_up = new QToolButton(this);
    m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setToolTip(DialogText("Parent Directory"));
    m_up->setAccessibleName(DialogText("Parent Directory"));
    m_newFolder = new QToolButton(this);
    m_newFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    m_newFolder->setToolTip(Own("New Folder"));
    m_newFolder->setAccessibleName(Own("New Folder"));
    layout->addWidget(lookInLabel, 0, 0);
    layout->addWidget(m_lookIn, 0, 1);
    layout->addWidget(m_up, 0, 2);
    layout->addWidget(m_newFolder, 0, 3);

    // The places beside the list, as in the desktop's own choosers; in the tab order before the list.
    m_places = new QListWidget(this);
    m_places->setAccessibleName(Own("Places"));
    m_places->setUniformItemSizes(true);
    // One size for every place's icon: the style's own icons come in different sizes.
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_places->setIconSize(QSize(icon, icon));
    m_places->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter lets Enter open a place instead of pressing the dialog's default button.
    m_places->installEventFilter(this);

    m_model = new QStandardItemModel(0, 4, this);
    m_model->setHorizontalHeaderLabels({Tr("QFileSystemModel", "Name"), Tr("QFileSystemModel", "Size"),
                                        Tr("QFileSystemModel", "Type"),
                                        Tr("QFileSystemModel", "Date Modified")});
    // The view shows the sorted proxy, while the completer and the name lookups read the source
    // model or m_entries.
    m_sorted = new EntryOrder(this);
    m_sorted->setSourceModel(m_model);
    m_view = new QTreeView(this);
    m_view->setModel(m_sorted);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setUniformRowHeights(true);
    m_view->setSortingEnabled(true);
    m_view->sortByColumn(0, Qt::AscendingOrder);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the name column stretches; Relist sizes the size and date columns to their contents.
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_view->installEventFilter(this);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->addWidget(m_places);
    m_split->addWidget(m_view);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setChildrenCollapsible(false);
    layout->addWidget(m_split, 1, 0, 1, 4);

    m_name = new QLineEdit(this);
    auto* nameLabel = new QLabel(DialogText("File &name:"), this);
    nameLabel->setBuddy(m_name);
    // The completer draws on the source model's names, so it offers the entries of the folder
    // listed now.
    auto* completer = new QCompleter(m_model, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionColumn(0);
    m_name->setCompleter(completer);
    m_types = new QComboBox(this);
    auto* typesLabel = new QLabel(DialogText("Files of type:"), this);
    typesLabel->setBuddy(m_types);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(mode == Mode::Save ? DialogText("&Save") : DialogText("&Open"));
    // Enter in the line edit presses Save or Open; eventFilter keeps Enter in the list and in the
    // places from reaching it.
    ok->setDefault(true);
    layout->addWidget(nameLabel, 2, 0);
    layout->addWidget(m_name, 2, 1, 1, 3);
    layout->addWidget(typesLabel, 3, 0);
    layout->addWidget(m_types, 3, 1, 1, 3);
    layout->addWidget(buttons, 4, 0, 1, 4);

    connect(buttons, &QDialogButtonBox::accepted, this, &FileChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FileChooser::reject);
    connect(m_up, &QToolButton::clicked, this, [this] { SetFolder(ParentOf(m_folder)); });
    connect(m_newFolder, &QToolButton::clicked, this, [this] { NewFolder(); });
    connect(m_places, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ShowPlace(item); });
    // Dragging the splitter changes how much room the place names have, so their tooltips are
    // worked out again.
    connect(m_split, &QSplitter::splitterMoved, this, [this] { TellCutPlaces(); });
    connect(m_places, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { ShowPlace(item); });
    // Each entry of the folder box carries its folder as bytes, so a folder whose name is not
    // valid UTF-8 opens as it is.
    connect(m_lookIn, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { SetFolder(m_lookIn->itemData(index).toByteArray().toStdString()); });
    // A new file type lists the folder again with that type's patterns.
    connect(m_types, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { Relist(); });
    connect(m_view, &QTreeView::doubleClicked, this, &FileChooser::Activate);
    // Only a new current row offers its name; clicking the row that is already current offers
    // nothing.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });

    setWindowTitle(mode == Mode::Save ? DialogText("Save As") : DialogText("Open"));
    setSizeGripEnabled(true);
    m_name->setFocus();
    FillPlaces();
    SetFolder(CurrentFolder());
}

void FileChooser::showEvent(QShowEvent* event)
{
    // Widths are only right once the dialog is laid out and shown, so the places are sized here.
    QDialog::showEvent(event);
    SizePlaces();
}

void FileChooser::SizePlaces()
{
    // The places as wide as their names (the caller may have added some), at most a third of the chooser:
    // the longer names of other languages ("Ordner der Aufzeichnung") stay whole in a small chooser too.
    const int total = m_split->width() - m_split->handleWidth();
    // The widest name plus both frames, a scroll bar's width and two average characters of margin.
    const int wanted = m_places->sizeHintForColumn(0) + 2 * m_places->frameWidth() +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) +
                       2 * fontMetrics().averageCharWidth();
    // With 900 pixels to share, the places get their wanted width but at most 300.
    const int places = std::min(wanted, total / 3);
    m_split->setSizes({places, total - places});
    TellCutPlaces();
}

void FileChooser::TellCutPlaces()
{
    // A place whose name does not fit in the viewport shows its full name above its folder in the
    // tooltip; otherwise only the folder is shown.
    const int room = m_places->viewport()->width();
    for (int row = 0; row < m_places->count(); ++row) {
        QListWidgetItem* item = m_places->item(row);
        const QString folder = item->data(Qt::AccessibleDescriptionRole).toString();
        const bool cut = m_places->sizeHintForIndex(m_places->model()->index(row, 0)).width() > room;
        item->setToolTip(cut ? item->text() + QLatin1Char('\n') + folder : folder);
    }
}

void FileChooser::SetRecordingFolder(const std::string& folder)
{
    m_recordingFolder = folder;
    FillPlaces();
}

void FileChooser::SetRecentFolders(const std::vector<std::string>& folders)
{
    m_recentFolders = folders;
    FillPlaces();
}

void FileChooser::FillPlaces()
{
    // Signals stay blocked while the list is rebuilt, so clearing it and adding items opens no
    // place.
    const QSignalBlocker quiet(m_places);
    m_places->clear();
    std::vector<std::string> added;
    // Trailing slashes go, relative, missing and repeated folders are skipped, and the first one
    // added wins: a recording folder equal to Documents keeps the name "Documents".
    auto add = [&](std::string path, const QString& name, QStyle::StandardPixmap icon) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (path.empty() || path.front() != '/' || !IsFolder(path)) return;
        if (std::find(added.begin(), added.end(), path) != added.end()) return;
        added.push_back(path);
        auto* item = new QListWidgetItem(style()->standardIcon(icon), name, m_places);
        item->setData(kBytesRole, QByteArray::fromStdString(path));
        item->setToolTip(Shown(path));
        item->setData(Qt::AccessibleDescriptionRole, Shown(path));
    };
    // When HOME is unset the empty path is skipped.
    const char* home = std::getenv("HOME");
    add(home != nullptr ? home : "", Own("Home"), QStyle::SP_DirHomeIcon);
    add(StandardFolder(QStandardPaths::DesktopLocation), Own("Desktop"), QStyle::SP_DesktopIcon);
    add(StandardFolder(QStandardPaths::DocumentsLocation), Own("Documents"), QStyle::SP_DirIcon);
    add(m_recordingFolder, Own("Recording's folder"), QStyle::SP_DirOpenIcon);
    for (const std::string& folder : m_recentFolders) add(folder, Shown(NameOf(folder)), QStyle::SP_DirIcon);
    add("/", Own("File system"), QStyle::SP_DriveHDIcon);
    // If the mount table cannot be read, the text is empty and no volumes are added.
    std::ifstream mounts("/proc/self/mounts");
    const std::string table((std::istreambuf_iterator<char>(mounts)), std::istreambuf_iterator<char>());
    for (const std::string& volume : VolumesFromMountTable(table))
        add(volume, Shown(NameOf(volume)), QStyle::SP_DriveHDIcon);
    // A hidden chooser is sized by showEvent when it appears.
    if (isVisible()) SizePlaces();
    SyncPlaces();
}

void FileChooser::SyncPlaces()
{
    const QSignalBlocker quiet(m_places);
    // Clearing first means no place stays marked when the folder shown is none of them.
    m_places->setCurrentItem(nullptr);
    for (int row = 0; row < m_places->count(); ++row) {
        if (m_places->item(row)->data(kBytesRole).toByteArray().toStdString() == m_folder) {
            m_places->setCurrentRow(row);
            break;
        }
    }
}

void FileChooser::ShowPlace(const QListWidgetItem* item)
{
    if (item != nullptr) SetFolder(item->data(kBytesRole).toByteArray().toStdString());
}

void FileChooser::NewFolder()
{
    // A name no entry of the folder has yet, as the desktop's choosers propose it.
    const QString base = Own("New Folder");
    QString proposal = base;
    // Tries "New Folder", then "New Folder 2", "New Folder 3" and so on inside the folder shown,
    // until a name is free.
    for (int n = 2; Exists(Absolute(proposal.toUtf8().toStdString())); ++n)
        proposal = base + QLatin1Char(' ') + QString::number(n);
    QInputDialog ask(this);
    ask.setWindowTitle(base);
    ask.setLabelText(Own("Name of the new folder:"));
    ask.setTextValue(proposal);
    // Cancelling or clearing the name creates nothing.
    if (ask.exec() != QDialog::Accepted || ask.textValue().isEmpty()) return;
    const QString name = ask.textValue();
    const std::string bytes = name.toUtf8().toStdString();
    const std::string path = Absolute(bytes);
    // A "/" would make the folder elsewhere than in the folder shown.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        Warn(Own("The folder \u201C%1\u201D could not be created: %2")
                 .arg(Shown(path),
                      Own("A name cannot hold \u201C/\u201D or be \u201C.\u201D or \u201C..\u201D.")));
        return;
    }
    // The permissions 0777 are narrowed by the process's umask.
    if (::mkdir(path.c_str(), 0777) != 0) {
        // errno is saved before Warn, whose dialog may change it.
        const int error = errno;
        Warn(Own("The folder \u201C%1\u201D could not be created: %2").arg(Shown(path), Reason(error)));
        return;
    }
    // After the relist the new folder is found in the sorted rows by its bytes, made current and
    // scrolled into view.
    Relist();
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        const QModelIndex index = m_sorted->index(row, 0);
        if (index.data(kBytesRole).toByteArray().toStdString() != bytes) continue;
        m_view->setCurrentIndex(index);
        m_view->scrollTo(index);
        break;
    }
    m_view->setFocus();
}

void FileChooser::SetTypes(const QStringList& types)
{
    m_patterns.clear();
    // The blocker keeps each added item from relisting; one Relist runs at the end, and m_patterns
    // stays index for index with the combo box.
    const QSignalBlocker quiet(m_types);
    m_types->clear();
    for (const QString& type : types) {
        // "Name (*.a *.b)": the patterns between the last parentheses.
        std::vector<QRegularExpression> patterns;
        // "Images (*.png *.jpg)" gives "*.png" and "*.jpg"; a type without parentheses gets no
        // patterns and shows every file.
        const qsizetype open = type.lastIndexOf(QLatin1Char('('));
        const qsizetype close = type.lastIndexOf(QLatin1Char(')'));
        if (open >= 0 && close > open)
            for (const QString& pattern :
                 type.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                patterns.emplace_back(QRegularExpression::fromWildcard(
                    pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern, Qt::CaseSensitive));
        m_patterns.push_back(std::move(patterns));
        m_types->addItem(type);
    }
    Relist();
}

void FileChooser::SetFolder(const std::string& folder)
{
    // A relative path is taken inside the folder shown, and trailing slashes are removed except on
    // "/" itself.
    std::string absolute = folder.empty() || folder.front() != '/' ? Absolute(folder) : folder;
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    // A path that is not a folder leaves the chooser as it was.
    if (!IsFolder(absolute)) return;
    m_folder = absolute;
    Relist();
    FillFolderBox();
    SyncPlaces();
}

void FileChooser::SetProposal(const std::string& path)
{
    // "/tmp/a.wav" opens "/tmp" and offers "a.wav"; "a.wav" with no slash keeps the folder and
    // only offers the name.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) SetFolder(slash == 0 ? std::string("/") : path.substr(0, slash));
    // The bytes are kept so that the offered text, even with replacement characters, maps back to
    // the exact name in NameBytes.
    m_offeredBytes = slash == std::string::npos ? path : path.substr(slash + 1);
    m_offeredText = Shown(m_offeredBytes);
    m_name->setText(m_offeredText);
}

void FileChooser::FillFolderBox()
{
    const QSignalBlocker quiet(m_lookIn);
    m_lookIn->clear();
    // "/home/u/x" lists "/home/u/x", "/home/u", "/home" and "/", nearest first.
    for (std::string folder = m_folder;; folder = ParentOf(folder)) {
        m_lookIn->addItem(style()->standardIcon(QStyle::SP_DirIcon), Shown(folder),
                          QByteArray::fromStdString(folder));
        if (folder == "/") break;
    }
    const char* home = std::getenv("HOME");
    // HOME is appended only when it is absolute and not already in the chain.
    if (home != nullptr && home[0] == '/' && m_lookIn->findData(QByteArray(home)) < 0)
        m_lookIn->addItem(style()->standardIcon(QStyle::SP_DirHomeIcon), Shown(home), QByteArray(home));
    m_lookIn->setCurrentIndex(0);
    // The root has no parent, so the button is off there.
    m_up->setEnabled(m_folder != "/");
}

void FileChooser::Relist()
{
    m_entries.clear();
    // Each entry is asked about beside its folder, so that one whose path is longer than the system takes
    // (a folder deeper than one path reaches) is listed all the same.
    std::vector<struct stat> infos;
    if (DIR* dir = ::opendir(m_folder.c_str())) {
        while (const dirent* found = ::readdir(dir)) {
            const std::string name(found->d_name);
            // Hidden entries stay hidden, as in the desktop's own choosers.
            if (name.empty() || name.front() == '.') continue;
            struct stat info {};
            // fstatat names the entry relative to the open folder, so the full path length does
            // not matter; it follows links, and an entry it cannot read is left out.
            if (::fstatat(::dirfd(dir), found->d_name, &info, 0) != 0) continue;
            m_entries.push_back({name, Shown(name), false});
            infos.push_back(info);
        }
        ::closedir(dir);
    }
    // With no type chosen (index -1), or an index beyond the patterns, the empty list lets every
    // file through.
    const int type = m_types->currentIndex();
    const std::vector<QRegularExpression> none;
    const std::vector<QRegularExpression>& patterns = type >= 0 && type < static_cast<int>(m_patterns.size())
                                                          ? m_patterns[static_cast<std::size_t>(type)]
                                                          : none;
    const QLocale locale;
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);

    m_model->removeRows(0, m_model->rowCount());
    std::vector<Entry> kept;
    // Folders are never filtered; a file must wholly match at least one pattern by its shown name.
    // Only listed entries are kept, so m_entries matches the model's rows.
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        const struct stat& info = infos[i];
        entry.folder = S_ISDIR(info.st_mode);
        if (!entry.folder && !patterns.empty()) {
            bool matches = false;
            for (const QRegularExpression& pattern : patterns)
                matches = matches || pattern.match(entry.shown).hasMatch();
            if (!matches) continue;
        }
        auto* name = new QStandardItem(entry.folder ? folderIcon : fileIcon, entry.shown);
        name->setData(QByteArray::fromStdString(entry.bytes), kBytesRole);
        name->setData(entry.folder, kFolderRole);
        auto* size = new QStandardItem(entry.folder ? QString() : locale.formattedDataSize(info.st_size));
        size->setData(entry.folder ? qlonglong(-1) : qlonglong(info.st_size), kOrderRole);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The part after the last dot names the type: "a.tar.gz" reads as "gz File"; a name with
        // no dot reads as "File".
        const qsizetype dot = entry.shown.lastIndexOf(QLatin1Char('.'));
        auto* kind = new QStandardItem(
            entry.folder ? Tr("QAbstractFileIconProvider", "Folder")
            : dot > 0    ? Tr("QAbstractFileIconProvider", "%1 File").arg(entry.shown.mid(dot + 1))
                         : Tr("QAbstractFileIconProvider", "File"));
        // Only whole seconds of the modification time are shown and sorted.
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec);
        auto* time = new QStandardItem(locale.toString(modified, QLocale::ShortFormat));
        time->setData(qlonglong(info.st_mtim.tv_sec), kOrderRole);
        m_model->appendRow({name, size, kind, time});
        kept.push_back(std::move(entry));
    }
    m_entries = std::move(kept);
    m_view->resizeColumnToContents(1);
    m_view->resizeColumnToContents(3);
}

void FileChooser::OnCurrentChanged(const QModelIndex& index)
{
    const QModelIndex name = index.siblingAtColumn(0);
    // A folder made current leaves the name field as it is; only files are offered.
    if (!name.isValid() || name.data(kFolderRole).toBool()) return;
    m_offeredBytes = name.data(kBytesRole).toByteArray().toStdString();
    m_offeredText = name.data().toString();
    m_name->setText(m_offeredText);
}

void FileChooser::Activate(const QModelIndex& index)
{
    const QModelIndex name = index.siblingAtColumn(0);
    if (!name.isValid()) return;
    const std::string bytes = name.data(kBytesRole).toByteArray().toStdString();
    if (name.data(kFolderRole).toBool()) {
        const std::string folder = Absolute(bytes);
        // SetFolder would silently ignore a path the system refuses for its length, so the user is
        // told instead.
        if (TooLong(folder)) {
            Warn(TooLongText(folder));
            return;
        }
        SetFolder(folder);
        return;
    }
    // A file is offered first so that accept resolves exactly its bytes.
    OnCurrentChanged(name);
    accept();
}

bool FileChooser::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the key, so the default button is not pressed as well.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter on an entry opens it (a folder) or chooses it (a file); it does not also press the
        // dialog's button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_view->currentIndex().isValid()) Activate(m_view->currentIndex());
            return true;
        }
        // Backspace in the list goes up one folder.
        if (key == Qt::Key_Backspace) {
            SetFolder(ParentOf(m_folder));
            return true;
        }
    }
    // Enter on a place shows it; it does not also press the dialog's button.
    if (watched == m_places && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ShowPlace(m_places->currentItem());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::string FileChooser::Absolute(const std::string& name) const
{
    // A name starting with a slash is already absolute; an empty name gives the base folder; in
    // "/" the name becomes "/name", not "//name".
    if (!name.empty() && name.front() == '/') return name;
    // Before any folder is set, names resolve against the process's current folder.
    const std::string base = m_folder.empty() ? CurrentFolder() : m_folder;
    if (name.empty()) return base;
    return base == "/" ? "/" + name : base + "/" + name;
}

bool FileChooser::NameBytes(std::string& bytes) const
{
    const QString text = m_name->text();
    // The offered name, untouched, maps to its kept bytes even when it reads with replacement
    // characters.
    if (!m_offeredText.isEmpty() && text == m_offeredText) {
        bytes = m_offeredBytes;
        return true;
    }
    const Entry* match = nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.shown != text) continue;
        if (match != nullptr) return false;  // two names read alike: only the list can tell them apart
        match = &entry;
    }
    if (match != nullptr) {
        bytes = match->bytes;
        return true;
    }
    // Text with a replacement character matches no single listed name, and its bytes cannot be
    // rebuilt from it.
    if (text.contains(QChar::ReplacementCharacter)) return false;
    bytes = text.toUtf8().toStdString();
    return true;
}

bool FileChooser::Warn(const QString& text)
{
    QMessageBox::warning(this, windowTitle(), text);
    // Always returns false.
    return false;
}

void FileChooser::accept()
{
    const QModelIndex current = m_view->currentIndex().siblingAtColumn(0);
    // With an empty name, Save or Open opens the folder chosen in the list, and the dialog stays
    // open.
    if (m_name->text().isEmpty()) {
        // Nothing named: the folder chosen in the list opens.
        if (current.isValid() && current.data(kFolderRole).toBool())
            SetFolder(Absolute(current.data(kBytesRole).toByteArray().toStdString()));
        return;
    }
    std::string bytes;
    if (!NameBytes(bytes)) {
        // m_unknownBytesText, when set, is a format whose %1 takes the typed name.
        Warn(m_unknownBytesText.isEmpty() ? m_name->text() : m_unknownBytesText.arg(m_name->text()));
        return;
    }
    std::string path = Absolute(bytes);
    if (TooLong(path)) {
        Warn(TooLongText(path));
        return;
    }
    // A typed folder name opens that folder; the field and the offered text are cleared so the
    // next accept does not reuse them.
    if (IsFolder(path)) {
        SetFolder(path);
        m_name->clear();
        m_offeredText.clear();
        return;
    }
    // The path is absolute here, so a slash is always found.
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (m_mode == Mode::Save) {
        // The suffix is added only when the name has no dot after its first character and the path
        // without it does not exist: "take1" with suffix "wav" becomes "take1.wav".
        if (!m_defaultSuffix.isEmpty() && name.find('.', 1) == std::string::npos && !Exists(path))
            path += "." + m_defaultSuffix.toStdString();
        // The added suffix may push the path past the system's limit, so it is checked again.
        if (TooLong(path)) {
            Warn(TooLongText(path));
            return;
        }
        if (!IsFolder(parent)) {
            Warn(DialogText("%1\nDirectory not found.\nPlease verify the correct directory name was given.")
                     .arg(Shown(parent)));
            return;
        }
    } else if (!Exists(path)) {
        Warn(DialogText("%1\nFile not found.\nPlease verify the correct file name was given.")
                 .arg(Shown(path)));
        return;
    }
    m_chosen = path;
    QDialog::accept();
}

}  // namespace tvr::platform
