#include "platform/qt/file_chooser.h"

#include <QCollator>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace tvr::platform {
namespace {

constexpr int kBytesRole = Qt::UserRole + 1;   // the entry's name as the system's bytes
constexpr int kFolderRole = Qt::UserRole + 2;  // true for a folder
constexpr int kOrderRole = Qt::UserRole + 3;   // size or time, for the columns that sort by number

QString Tr(const char* context, const char* text) { return QCoreApplication::translate(context, text); }
QString DialogText(const char* text) { return Tr("QFileDialog", text); }

// How the system's bytes of a name read: UTF-8, a byte that is none as the replacement character.
QString Shown(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ParentOf(const std::string& folder)
{
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

std::string CurrentFolder()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("/");
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
        if (leftFolder != rightFolder) return sortOrder() == Qt::AscendingOrder ? leftFolder : rightFolder;
        if (left.column() == 1 || left.column() == 3)
            return left.data(kOrderRole).toLongLong() < right.data(kOrderRole).toLongLong();
        if (left.column() == 2) {
            const int byType = m_collator.compare(left.data().toString(), right.data().toString());
            if (byType != 0) return byType < 0;
        }
        const int byName = m_collator.compare(leftName.data().toString(), rightName.data().toString());
        if (byName != 0) return byName < 0;
        return leftName.data(kBytesRole).toByteArray() < rightName.data(kBytesRole).toByteArray();
    }

private:
    QCollator m_collator;
};

}  // namespace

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
    layout->addWidget(lookInLabel, 0, 0);
    layout->addWidget(m_lookIn, 0, 1);
    layout->addWidget(m_up, 0, 2);

    m_model = new QStandardItemModel(0, 4, this);
    m_model->setHorizontalHeaderLabels({Tr("QFileSystemModel", "Name"), Tr("QFileSystemModel", "Size"),
                                        Tr("QFileSystemModel", "Type"),
                                        Tr("QFileSystemModel", "Date Modified")});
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
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_view->installEventFilter(this);
    layout->addWidget(m_view, 1, 0, 1, 3);

    m_name = new QLineEdit(this);
    auto* nameLabel = new QLabel(DialogText("File &name:"), this);
    nameLabel->setBuddy(m_name);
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
    ok->setDefault(true);
    layout->addWidget(nameLabel, 2, 0);
    layout->addWidget(m_name, 2, 1, 1, 2);
    layout->addWidget(typesLabel, 3, 0);
    layout->addWidget(m_types, 3, 1, 1, 2);
    layout->addWidget(buttons, 4, 0, 1, 3);

    connect(buttons, &QDialogButtonBox::accepted, this, &FileChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FileChooser::reject);
    connect(m_up, &QToolButton::clicked, this, [this] { SetFolder(ParentOf(m_folder)); });
    connect(m_lookIn, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { SetFolder(m_lookIn->itemData(index).toByteArray().toStdString()); });
    connect(m_types, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { Relist(); });
    connect(m_view, &QTreeView::doubleClicked, this, &FileChooser::Activate);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });

    setWindowTitle(mode == Mode::Save ? DialogText("Save As") : DialogText("Open"));
    setSizeGripEnabled(true);
    m_name->setFocus();
    SetFolder(CurrentFolder());
}

void FileChooser::SetTypes(const QStringList& types)
{
    m_patterns.clear();
    const QSignalBlocker quiet(m_types);
    m_types->clear();
    for (const QString& type : types) {
        // "Name (*.a *.b)": the patterns between the last parentheses.
        std::vector<QRegularExpression> patterns;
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
    std::string absolute = folder.empty() || folder.front() != '/' ? Absolute(folder) : folder;
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    if (!IsFolder(absolute)) return;
    m_folder = absolute;
    Relist();
    FillFolderBox();
}

void FileChooser::SetProposal(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) SetFolder(slash == 0 ? std::string("/") : path.substr(0, slash));
    m_offeredBytes = slash == std::string::npos ? path : path.substr(slash + 1);
    m_offeredText = Shown(m_offeredBytes);
    m_name->setText(m_offeredText);
}

void FileChooser::FillFolderBox()
{
    const QSignalBlocker quiet(m_lookIn);
    m_lookIn->clear();
    for (std::string folder = m_folder;; folder = ParentOf(folder)) {
        m_lookIn->addItem(style()->standardIcon(QStyle::SP_DirIcon), Shown(folder),
                          QByteArray::fromStdString(folder));
        if (folder == "/") break;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/' && m_lookIn->findData(QByteArray(home)) < 0)
        m_lookIn->addItem(style()->standardIcon(QStyle::SP_DirHomeIcon), Shown(home), QByteArray(home));
    m_lookIn->setCurrentIndex(0);
    m_up->setEnabled(m_folder != "/");
}

void FileChooser::Relist()
{
    m_entries.clear();
    if (DIR* dir = ::opendir(m_folder.c_str())) {
        while (const dirent* found = ::readdir(dir)) {
            const std::string name(found->d_name);
            // Hidden entries stay hidden, as in the desktop's own choosers.
            if (name.empty() || name.front() == '.') continue;
            m_entries.push_back({name, Shown(name), false});
        }
        ::closedir(dir);
    }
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
    for (Entry& entry : m_entries) {
        struct stat info {};
        const std::string path = m_folder == "/" ? "/" + entry.bytes : m_folder + "/" + entry.bytes;
        if (::stat(path.c_str(), &info) != 0) continue;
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
        const qsizetype dot = entry.shown.lastIndexOf(QLatin1Char('.'));
        auto* kind = new QStandardItem(
            entry.folder ? Tr("QAbstractFileIconProvider", "Folder")
            : dot > 0    ? Tr("QAbstractFileIconProvider", "%1 File").arg(entry.shown.mid(dot + 1))
                         : Tr("QAbstractFileIconProvider", "File"));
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
        SetFolder(Absolute(bytes));
        return;
    }
    OnCurrentChanged(name);
    accept();
}

bool FileChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter on an entry opens it (a folder) or chooses it (a file); it does not also press the
        // dialog's button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_view->currentIndex().isValid()) Activate(m_view->currentIndex());
            return true;
        }
        if (key == Qt::Key_Backspace) {
            SetFolder(ParentOf(m_folder));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::string FileChooser::Absolute(const std::string& name) const
{
    if (!name.empty() && name.front() == '/') return name;
    const std::string base = m_folder.empty() ? CurrentFolder() : m_folder;
    if (name.empty()) return base;
    return base == "/" ? "/" + name : base + "/" + name;
}

bool FileChooser::NameBytes(std::string& bytes) const
{
    const QString text = m_name->text();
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
    if (text.contains(QChar::ReplacementCharacter)) return false;
    bytes = text.toUtf8().toStdString();
    return true;
}

bool FileChooser::Warn(const QString& text)
{
    QMessageBox::warning(this, windowTitle(), text);
    return false;
}

void FileChooser::accept()
{
    const QModelIndex current = m_view->currentIndex().siblingAtColumn(0);
    if (m_name->text().isEmpty()) {
        // Nothing named: the folder chosen in the list opens.
        if (current.isValid() && current.data(kFolderRole).toBool())
            SetFolder(Absolute(current.data(kBytesRole).toByteArray().toStdString()));
        return;
    }
    std::string bytes;
    if (!NameBytes(bytes)) {
        Warn(m_unknownBytesText.isEmpty() ? m_name->text() : m_unknownBytesText.arg(m_name->text()));
        return;
    }
    std::string path = Absolute(bytes);
    if (IsFolder(path)) {
        SetFolder(path);
        m_name->clear();
        m_offeredText.clear();
        return;
    }
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (m_mode == Mode::Save) {
        if (!m_defaultSuffix.isEmpty() && name.find('.', 1) == std::string::npos && !Exists(path))
            path += "." + m_defaultSuffix.toStdString();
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
