/*
 * Registers a document type with the desktop for the current user. For an extension it writes a
 * MIME type definition and a hidden desktop entry below the XDG data folder, plus a
 * default-handler line in mimeapps.list below the XDG config folder. Each text written gets its
 * own escaping here (XML, desktop string values, Exec quoting), and a file is rewritten only when
 * its bytes change. Unregistering removes both files and the mimeapps.list line. When asked, the
 * database tools run afterwards as child processes with their output discarded.
 */
#include "platform/desktop_file_types.h"

#include "platform/registry_store.h"
#include "platform/text_codec.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, passed unchanged to each spawned tool.
extern char** environ;

namespace tvr::platform {

namespace {

constexpr const char* kDefaultSection = "[Default Applications]";

// HOME is used only when it is an absolute path; otherwise the password entry for the real user ID
// is looked up. An empty result means no home is known, including when the entry does not fit the
// 4096-byte buffer.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return {};
}

// An XDG variable that is unset or not absolute falls back to home plus fallbackBelowHome, e.g.
// /home/u + /.local/share. The result is empty when no home is known, which the public entry
// points treat as failure.
std::string XdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return home + fallbackBelowHome;
}

// A desktop entry is UTF-8 text: a path with bytes that are no UTF-8 cannot be written into one.
bool IsUtf8(std::string_view text) { return IsWellFormedUtf8(text); }

// Bytes below 0x20 and 0x7F count; bytes of 0x80 and above do not, so UTF-8 text passes.
bool HasControl(std::string_view text)
{
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// Allows 1 to 32 ASCII letters, digits, '_', '-' or '+'. With no '/', '.' or space, the extension
// can go straight into file names, the MIME type and the XML glob.
bool IsSafeExtension(std::string_view extension)
{
    if (extension.empty() || extension.size() > 32) return false;
    for (char c : extension) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

// ASCII only; other bytes, UTF-8 sequences included, stay as they are. So TVD and tvd map to the
// same files and type.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// suffix must already be lower case, since only the tail of text is lowered.
bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && Lower(text.substr(text.size() - suffix.size())) == suffix;
}

std::string XmlEscape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Tab is kept; other control bytes, newline included, are dropped. Bytes 0x7F and
                // above are kept.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                    out += c;  // XML cannot carry the rest
        }
    }
    return out;
}

// A string value of a desktop entry: one line, '\' escaped.
std::string DesktopString(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            out += c;
        }
    }
    return out;
}

// Each call reads the XDG folder again; the public functions check beforehand that it is not
// empty.
std::string MimePackagePath(std::string_view extension)
{
    return XdgDataHome() + "/mime/packages/" + DesktopMimePackageName(extension);
}

std::string DesktopEntryPath(std::string_view extension)
{
    return XdgDataHome() + "/applications/" + DesktopEntryName(extension);
}

std::string MimeAppsPath() { return XdgConfigHome() + "/mimeapps.list"; }

// A trailing '\r' is stripped too, so lines of a file with CRLF line ends still match the section
// header.
std::string_view TrimLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// mimeapps.list with the type's line in [Default Applications] removed and, when entry is not empty,
// "type=entry;" added at the end of that section (made when missing). Other lines stay as they were.
std::string EditMimeApps(std::string_view text, const std::string& type, const std::string& entry)
{
    // Splits on '\n'. A final newline yields no empty last line, so a text that ends in one comes
    // back unchanged when nothing is edited.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> out;
    bool inDefaults = false;
    // With an empty entry there is nothing to add, so unregistering only removes lines.
    bool added = entry.empty();
    const std::string ours = type + "=" + entry + ";";
    // Example: for "[Default Applications]\nx/y=a.desktop;\n[Other]\n" with type x/y and entry
    // b.desktop, the old x/y line is dropped and x/y=b.desktop; goes in just before [Other]. A
    // second [Default Applications] section loses its x/y lines too but gets no new one.
    for (const std::string& line : lines) {
        const std::string_view trimmed = TrimLine(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            if (inDefaults && !added) {
                out.push_back(ours);
                added = true;
            }
            inDefaults = trimmed == kDefaultSection;
        } else if (inDefaults) {
            const std::size_t equals = trimmed.find('=');
            // The key is compared after trimming, so x/y = a.desktop; is dropped as well.
            if (equals != std::string_view::npos && TrimLine(trimmed.substr(0, equals)) == type) continue;
        }
        out.push_back(line);
    }
    // No later header closed the defaults section: either it was the last section, and the line is
    // appended to it, or no such section existed. In that case a header is made, after a blank
    // line unless the text already ends in one.
    if (!added) {
        if (!inDefaults) {
            if (!out.empty() && !TrimLine(out.back()).empty()) out.emplace_back();
            out.emplace_back(kDefaultSection);
        }
        out.push_back(ours);
    }
    std::string result;
    for (const std::string& line : out) {
        result += line;
        result += '\n';
    }
    return result;
}

// True when [Default Applications] already names a handler for the type.
bool HasDefaultFor(std::string_view text, const std::string& type)
{
    // A line with the type's key but an empty value, such as x/y=, does not count as a default.
    bool inDefaults = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view trimmed = TrimLine(text.substr(start, end - start));
        start = end + 1;
        if (!trimmed.empty() && trimmed.front() == '[') {
            inDefaults = trimmed == kDefaultSection;
        } else if (inDefaults) {
            const std::size_t equals = trimmed.find('=');
            if (equals != std::string_view::npos && TrimLine(trimmed.substr(0, equals)) == type &&
                !TrimLine(trimmed.substr(equals + 1)).empty())
                return true;
        }
    }
    return false;
}

bool UpdateMimeApps(const std::string& type, const std::string& entry, bool keepExistingDefault = false)
{
    // Returns true without writing in three cases: an existing default is to be kept, the edit
    // changes nothing, or there is no file and nothing to add. A failed read returns false.
    const std::string path = MimeAppsPath();
    std::string text;
    bool exists = false;
    if (!ReadFileBytes(path, text, &exists)) return false;
    if (keepExistingDefault && HasDefaultFor(text, type)) return true;
    const std::string edited = EditMimeApps(text, type, entry);
    if (exists && edited == text) return true;
    if (!exists && entry.empty()) return true;
    return ReplaceFileAtomically(path, edited, 0644);
}

// A file that is already gone counts as removed.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

void RunDatabaseTools()
{
    // Both tools work on folders below the XDG data folder; their results do not reach the caller.
    const std::string data = XdgDataHome();
    RunTool({"update-mime-database", data + "/mime"});
    RunTool({"update-desktop-database", data + "/applications"});
}

}  // namespace

std::string XdgDataHome() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::string XdgConfigHome() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

// Lowered so the type matches the lower-case glob written into the package.
std::string DesktopMimeType(std::string_view extension) { return "application/x-tovrin-" + Lower(extension); }

std::string DesktopEntryName(std::string_view extension) { return "tovrin-" + Lower(extension) + ".desktop"; }

std::string DesktopMimePackageName(std::string_view extension)
{
    return "tovrin-" + Lower(extension) + ".xml";
}

std::string QuoteDesktopExecArgument(std::string_view text)
{
    // Example: /opt/a$b%c/prog first becomes "/opt/a\$b%c/prog" and is then written as
    // "/opt/a\\$b%%c/prog". Empty means rejected, since any accepted input, even an empty one,
    // gives at least the two quotes.
    if (HasControl(text) || !IsUtf8(text)) return {};
    // First the Exec quoting inside double quotes, then the string escapes of the desktop file (which
    // double every backslash), then '%' as "%%" so no character of the path is taken as a field code.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    return out;
}

bool RunTool(const std::vector<std::string>& argv, bool* notFound)
{
    // notFound is cleared first so it reports only on this call.
    if (notFound != nullptr) *notFound = false;
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // All three standard streams go to /dev/null, so a tool neither reads the program's input nor
    // writes into its output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0]; args points into the strings of argv, which outlive
    // the call.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        if (notFound != nullptr) *notFound = spawned == ENOENT;
        return false;
    }
    int status = 0;
    // Waiting is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // Exit status 127 is reported as not found too, so a tool that itself exits with 127 looks the
    // same.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        if (notFound != nullptr) *notFound = true;  // the child could not run the program
        return false;
    }
    // A tool killed by a signal or exiting nonzero gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RegisterDesktopFileType(const DesktopFileType& type, bool runTools)
{
    // Only an absolute program path is accepted.
    if (!IsSafeExtension(type.extension) || type.programPath.empty() || type.programPath[0] != '/')
        return false;
    const std::string exec = QuoteDesktopExecArgument(type.programPath);
    // exec is empty when the program path holds control bytes or is not UTF-8.
    if (exec.empty() || XdgDataHome().empty() || XdgConfigHome().empty()) return false;
    const std::string mimeType = DesktopMimeType(type.extension);

    // The type is recognised by the lowered *.ext glob and by the given string at offset 0 of a
    // file.
    std::string package;
    package += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    package += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    package += "  <mime-type type=\"" + mimeType + "\">\n";
    package += "    <comment>" + XmlEscape(type.description) + "</comment>\n";
    package += "    <glob pattern=\"*." + XmlEscape(Lower(type.extension)) + "\"/>\n";
    package += "    <magic priority=\"50\">\n";
    package += "      <match type=\"string\" offset=\"0\" value=\"TOVRIN-TVD\"/>\n";
    package += "    </magic>\n";
    package += "  </mime-type>\n";
    package += "</mime-info>\n";

    std::string entry;
    entry += "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + DesktopString(type.name) + "\n";
    // The file after "--": a name that starts with '-' is never taken for an option.
    entry += "Exec=" + exec + " -- %f\n";
    entry += "MimeType=" + mimeType + ";\n";
    // Only an absolute path ending in .png, .svg or .xpm, in any case, gives an Icon line. The
    // suffix check also guarantees iconPath is not empty before [0] is read.
    const bool imageIcon = EndsWithNoCase(type.iconPath, ".png") || EndsWithNoCase(type.iconPath, ".svg") ||
                           EndsWithNoCase(type.iconPath, ".xpm");
    if (imageIcon && type.iconPath[0] == '/' && !HasControl(type.iconPath) && IsUtf8(type.iconPath)) {
        entry += "Icon=" + DesktopString(type.iconPath) + "\n";
    }
    entry += "NoDisplay=true\n";
    entry += "Terminal=false\n";

    // The program registers its document type at every start: files that already say the same are left
    // alone, and the databases are rebuilt only when something changed.
    bool changed = false;
    // A file is rewritten when it cannot be read, is missing or differs; each rewrite sets
    // changed.
    auto write = [&changed](const std::string& path, const std::string& text) {
        std::string old;
        bool exists = false;
        if (ReadFileBytes(path, old, &exists) && exists && old == text) return true;
        changed = true;
        return ReplaceFileAtomically(path, text, 0644);
    };
    // The steps run in order and stop at the first failure. The mimeapps.list edit does not set
    // changed, so only the two files decide whether the tools run.
    const bool ok = write(MimePackagePath(type.extension), package) &&
                    write(DesktopEntryPath(type.extension), entry) &&
                    UpdateMimeApps(mimeType, DesktopEntryName(type.extension), type.keepExistingDefault);
    if (runTools && changed) RunDatabaseTools();
    return ok;
}

bool UnregisterDesktopFileType(std::string_view extension, bool runTools)
{
    if (!IsSafeExtension(extension) || XdgDataHome().empty() || XdgConfigHome().empty()) return false;
    // Each removal is called before the && ok, so all three steps run even after one fails, and
    // any failure makes the result false.
    bool ok = RemoveFile(MimePackagePath(extension));
    ok = RemoveFile(DesktopEntryPath(extension)) && ok;
    ok = UpdateMimeApps(DesktopMimeType(extension), std::string()) && ok;
    // Here the tools run whenever asked, whether or not anything was removed.
    if (runTools) RunDatabaseTools();
    return ok;
}

}  // namespace tvr::platform
