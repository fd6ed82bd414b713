/*
 * Formats and filters leveled messages, then appends each one to a file that is opened and closed
 * per message under a semaphore. Levels 1 and 2 also update a last message guarded by its own
 * mutex. When a source name is registered, messages up to level 3 are also sent to syslog,
 * prefixed with that name. Open only stores settings, so Write is what finds an unwritable path,
 * and it then drops the message.
 */
#include "foundation/logger.h"

#include "foundation/time.h"
#include "platform/text_codec.h"

#include <cstdio>
#include <vector>

#include <syslog.h>

// An initial and maximum count of 1 makes the semaphore act as a lock across threads.
CTVRLogger::CTVRLogger() { CreateSemaphoreObject(m_semaphore, 1, 1); }

CTVRLogger::~CTVRLogger()
{
    if (m_semaphore != nullptr) CloseSemaphoreObject(m_semaphore);
}

void CTVRLogger::Open(const CTVRString& fileName, std::int16_t threshold, bool timeStamp)
{
    m_fileName = fileName;
    m_threshold = threshold;
    m_timeStamp = timeStamp;
    m_enabled = true;
}

void CTVRLogger::Close()
{
    m_enabled = false;
    SetLastMessage(CTVRString());
    // The file name and threshold are kept, so a later Open with new values re-enables the logger.
    m_eventSourceRegistered = false;
    m_eventSource.clear();
}

CTVRString CTVRLogger::GetLastMessage() const
{
    std::lock_guard<std::mutex> guard(m_lastMutex);
    return m_lastMessage;
}

void CTVRLogger::SetLastMessage(const CTVRString& text)
{
    std::lock_guard<std::mutex> guard(m_lastMutex);
    m_lastMessage = text;
}

void CTVRLogger::ExpandLineFeeds(CTVRString& text)
{
    CTVRString out;
    for (std::int32_t i = 0; i < text.GetLength(); ++i) {
        const char c = text.GetString()[i];
        // Each LF gets a CR inserted before it, so "a\nb" becomes "a\r\nb".
        if (c == '\n') out += '\r';
        out += c;
    }
    text = out;
}

CTVRString CTVRLogger::FormatText(const char* format, va_list args)
{
    // Longer texts are cut at the limit rather than dropped: the start of a message is what explains it.
    std::vector<char> buffer(static_cast<std::size_t>(kMaxFormattedLength) + 1);
    // vsnprintf returns the full length it would have written, not what fit: a 4000-character text
    // gives n = 4000, the buffer keeps 2549 characters plus the terminator, and length is cut to
    // 2549.
    const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (n < 0) return CTVRString();
    const std::int32_t length = n > kMaxFormattedLength ? kMaxFormattedLength : n;
    return CTVRString(buffer.data(), length);
}

void CTVRLogger::Write(std::int16_t level, const CTVRString& text)
{
    // The level is checked before the text is copied and the lock is taken, so filtered messages
    // cost nothing.
    if (!m_enabled || level > m_threshold) return;
    CTVRString message = text;
    ExpandLineFeeds(message);

    // If the lock is not taken within kLockTimeoutMs, the message is dropped and the last message
    // is left unchanged.
    CTVRSemaphoreLock lock(m_semaphore, kLockTimeoutMs);
    if (!lock.IsLocked()) return;
    CTVRFile file;
    if (file.Open(m_fileName, CTVRFile::kOpenAppend) != 0) return;
    CTVRString line;
    if (m_timeStamp) {
        line = CTVRTime::FormatNowHighResIso();
        line += ' ';
    }
    line += message;
    file.WriteString(line);
    // The last message is built from the stamped line, so it includes the time stamp, with
    // trailing blanks and line ends trimmed.
    if (level <= 2) {
        CTVRString last = line;
        last.TrimRight();
        SetLastMessage(last);
    }
    file.Close();
    // syslog gets the message without the time stamp.
    if (level <= 3 && m_eventSourceRegistered) ReportEvent(level, message);
}

void CTVRLogger::Printf(std::int16_t level, const char* format, ...)
{
    // The check runs before formatting, so a filtered message never calls vsnprintf.
    if (!m_enabled || level > m_threshold) return;
    va_list args;
    va_start(args, format);
    const CTVRString text = FormatText(format, args);
    va_end(args);
    Write(level, text);
}

void CTVRLogger::PrintfWithCode(std::int16_t level, std::int32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CTVRString text;
    // The code is appended as decimal text, which gives "-1201: ...".
    text += code;
    text += ": ";
    text += FormatText(format, args);
    va_end(args);
    if (m_enabled && level <= m_threshold) {
        Write(level, text);
    } else if (level == 1) {
        // An error is kept for display even when nothing is written.
        text.TrimRight();
        // Trimming first removes a trailing line feed before it could turn into CR LF, so
        // "x.kmd\n" is stored as "x.kmd".
        ExpandLineFeeds(text);
        SetLastMessage(text);
    }
}

std::int32_t CTVRLogger::RegisterEventSource(const CTVRString& sourceName, const CTVRString& /*messageFile*/)
{
    if (sourceName.IsEmpty()) return kErrorEventSource;
    // No openlog: its identity is process-wide and kept by pointer; the source is put in each message.
    m_eventSource = tvr::platform::Cp1252ToUtf8(sourceName.View());
    m_eventSourceRegistered = true;
    return 0;
}

bool CTVRLogger::ReportEvent(std::int16_t level, const CTVRString& text)
{
    if (!m_eventSourceRegistered) return false;
    // Level 1 maps to LOG_ERR and level 2 to LOG_WARNING; every other level, including 0 or
    // negative values, maps to LOG_INFO.
    const int priority = level == 1 ? LOG_ERR : (level == 2 ? LOG_WARNING : LOG_INFO);
    const std::string message = tvr::platform::Cp1252ToUtf8(text.View());
    // The text is an argument, never the format.
    ::syslog(LOG_USER | priority, "%s: %s", m_eventSource.c_str(), message.c_str());
    return true;
}
