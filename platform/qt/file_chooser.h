// The program's file chooser. Qt's own chooser skips every name that is no UTF-8 and gives back a name
// only as text, so a file such as "r\xFF.kmd" could be neither seen nor chosen, and a proposed name with
// such bytes came back as other bytes. This one lists a folder as the system names its entries and keeps
// each name's bytes: the path it returns is the file the user saw, chose or was offered, byte for byte.
// Its words are Qt's own file chooser's, in the language Qt's translations give; the words Qt's chooser
// does not have (the places beside the list, the new folder) are asked under the context "FileChooser", so
// the program's translator gives them in its language (English without one).
#pragma once

#include <QDialog>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QShowEvent;
class QSplitter;
class QSortFilterProxyModel;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class QModelIndex;

namespace tvr::platform {

// The mount points of removable and mounted volumes in a mount table as /proc/self/mounts gives it (those
// under /media, /run/media and /mnt), as the system's bytes, in the table's order.
std::vector<std::string> VolumesFromMountTable(const std::string& table);

class FileChooser : public QDialog {
public:
    enum class Mode { Open, Save };

    FileChooser(Mode mode, QWidget* parent = nullptr);

    // Types as "Name (*.kmd *.KMD)", the first one chosen.
    void SetTypes(const QStringList& types);
    // Appended (after a dot) to a name typed in a save chooser without an extension.
    void SetDefaultSuffix(const QString& suffix) { m_defaultSuffix = suffix; }
    // The folder shown, as the system's bytes; a folder that cannot be listed leaves the current one.
    void SetFolder(const std::string& folder);
    // A proposed file (the system's bytes; a bare name lies in the folder shown): its folder is shown and its
    // name stands in the name field; accepted unchanged, it is exactly these bytes.
    void SetProposal(const std::string& path);
    // The text told when a typed name holds a character that stands for bytes that are no UTF-8 and no
    // name of the folder matches it (the system's bytes of such a name cannot be known from the text).
    void SetUnknownBytesText(const QString& text) { m_unknownBytesText = text; }
    // Places beside the list besides the home, desktop, documents, the file system and the mounted
    // volumes: the folder of the recording shown and the folders of the recent files (the system's bytes;
    // folders that do not exist are left out).
    void SetRecordingFolder(const std::string& folder);
    void SetRecentFolders(const std::vector<std::string>& folders);

    // The chosen file after the dialog was accepted: an absolute path, the system's bytes.
    const std::string& ChosenPath() const { return m_chosen; }
    const std::string& Folder() const { return m_folder; }

    QTreeView* List() const { return m_view; }
    QLineEdit* NameField() const { return m_name; }
    QComboBox* TypeBox() const { return m_types; }
    QComboBox* FolderBox() const { return m_lookIn; }
    QToolButton* UpButton() const { return m_up; }
    QListWidget* Places() const { return m_places; }
    QToolButton* NewFolderButton() const { return m_newFolder; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Entry {
        std::string bytes;  // the name as the system has it
        QString shown;
        bool folder = false;
    };

    void Relist();
    void FillFolderBox();
    void FillPlaces();
    void SyncPlaces();
    // The sidebar as wide as the places' names, within reason.
    void SizePlaces();
    // A place whose name the sidebar cuts tells it whole in its tool tip, with its folder.
    void TellCutPlaces();
    void ShowPlace(const QListWidgetItem* item);
    void NewFolder();
    void Activate(const QModelIndex& index);
    void OnCurrentChanged(const QModelIndex& index);
    // The name field's text as the system's bytes: the bytes offered for it when it still shows them, the
    // bytes of the one entry shown so, or else its UTF-8. False when it holds bytes that cannot be known.
    bool NameBytes(std::string& bytes) const;
    std::string Absolute(const std::string& name) const;
    bool Warn(const QString& text);

    Mode m_mode;
    std::string m_folder;
    std::string m_chosen;
    std::vector<Entry> m_entries;
    std::vector<std::vector<QRegularExpression>> m_patterns;
    QString m_defaultSuffix;
    QString m_unknownBytesText;
    // The name field's text offered by the program (a proposal or a picked entry) and its bytes.
    QString m_offeredText;
    std::string m_offeredBytes;
    std::string m_recordingFolder;
    std::vector<std::string> m_recentFolders;

    QComboBox* m_lookIn = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_newFolder = nullptr;
    QListWidget* m_places = nullptr;
    QSplitter* m_split = nullptr;
    QTreeView* m_view = nullptr;
    QStandardItemModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_types = nullptr;
};

}  // namespace tvr::platform
