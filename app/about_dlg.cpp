/*
 * Builds the about dialog from language strings and stacks the product line, the update note, the
 * website link, the maker line and the address link above an OK button. Both link labels send
 * clicks to OpenLink, which opens only http or https URLs that have a host. Control maps the
 * class's id constants to those labels.
 */
#include "app/about_dlg.h"

#include "app/icons.h"
#include "foundation/tools.h"
#include "platform/qt/qstring_codec.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString Text(std::int32_t id, std::int32_t language)
{
    return tvr::platform::ToQString(CTVRTools::LoadLangString(id, language).View());
}

QLabel* LinkLabel(const QString& shown, const QString& address, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    // Both the address and the shown text are HTML-escaped, so a quote or angle bracket in a
    // language string cannot break the anchor markup.
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color:#2020ee; text-decoration:underline\">%2</a>")
                       .arg(address.toHtmlEscaped(), shown.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Qt's own link opening is off, so every activation passes through OpenLink's scheme and host
    // check.
    label->setOpenExternalLinks(false);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { CAboutDlg::OpenLink(QUrl(link, QUrl::StrictMode)); });
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(std::int32_t language, QWidget* parent) : QDialog(parent)
{
    // Strings 4001 "A" and 4000 "B" give "A B", used as both the window title and the bold first
    // label.
    const QString product = Text(4001, language) + QLatin1Char(' ') + Text(4000, language);
    setWindowTitle(product);
    setWindowIcon(tvr::app::ProgramIcon());
    const QString address = Text(4014, language);

    auto* layout = new QVBoxLayout(this);
    m_version = new QLabel(product, this);
    QFont bold = m_version->font();
    bold.setBold(true);
    m_version->setFont(bold);
    m_updates = new QLabel(Text(4011, language), this);
    m_updates->setWordWrap(true);
    // The website label shows string 4013 but links to 4014; the address label shows and links to
    // 4014.
    m_website = LinkLabel(Text(4013, language), address, this);
    m_maker = new QLabel(Text(4152, language), this);
    m_address = LinkLabel(address, address, this);
    for (QWidget* widget :
         {static_cast<QWidget*>(m_version), static_cast<QWidget*>(m_updates),
          static_cast<QWidget*>(m_website), static_cast<QWidget*>(m_maker), static_cast<QWidget*>(m_address)})
        layout->addWidget(widget);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// An id other than the five constants returns nullptr.
QLabel* CAboutDlg::Control(std::int32_t id) const
{
    switch (id) {
        case kVersion:
            return m_version;
        case kUpdates:
            return m_updates;
        case kMaker:
            return m_maker;
        case kWebsiteLink:
            return m_website;
        case kAddressLink:
            return m_address;
        default:
            return nullptr;
    }
}

bool CAboutDlg::OpenLink(const QUrl& url)
{
    // Lower-casing lets "HTTPS" pass; "mailto:" or "file:" fail, and so does "http:x", whose host
    // is empty.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}
