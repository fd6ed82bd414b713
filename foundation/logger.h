// CTVRLogger: appends leveled text messages to a log file, optionally behind a time stamp, keeps the last
// error or warning for display, and can mirror messages to the system log (syslog).
//
// Levels: 1 error, 2 warning, 3 and above information. A message of level L is written when the logger is
// open and L <= the threshold. Each message opens the file in append mode and closes it again, under the
// logger's own lock, so several threads may share one logger and other processes may append in between.
//
// Hidden variables are obfuscated, not protected: never pass their values to a logger.
#pragma once

#include "foundation/file.h"
#include "foundation/string.h"
#include "foundation/sync.h"

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

class CTVRLogger {
public:
    // Longest formatted text of Printf and PrintfWithCode; longer texts are cut there.
    static constexpr std::int32_t kMaxFormattedLength = 2549;
    // Wait for the logger's lock before a message is dropped.
    static constexpr std::uint32_t kLockTimeoutMs = 30000;
    static constexpr std::int32_t kErrorEventSource = -1021;

    CTVRLogger();
    ~CTVRLogger();
    CTVRLogger(const CTVRLogger&) = delete;
    CTVRLogger& operator=(const CTVRLogger&) = delete;

    // Stores the file name, the level threshold and the time-stamp flag and enables the logger; the file
    // is not touched.
    void Open(const CTVRString& fileName, std::int16_t threshold, bool timeStamp);
    // Disables the logger, empties the last message and forgets the system-log source.
    void Close();

    // Writes the text (each LF as CR LF, no line end added) behind "YYYY-MM-DD hh:mm:ss.mmm " when the
    // time stamp is on. Levels 1 and 2 become the last message; levels up to 3 go to the system log when
    // a source is registered. A lock time-out or a file that cannot be opened drops the message.
    void Write(std::int16_t level, const CTVRString& text);
    void Printf(std::int16_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // "<code>: <text>". A level-1 message of a disabled logger (or above the threshold) still becomes the
    // last message.
    void PrintfWithCode(std::int16_t level, std::int32_t code, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Mirrors later messages to the system log under the source name (the message file has no meaning
    // here and is ignored). 0, or -1021 for an empty source name.
    std::int32_t RegisterEventSource(const CTVRString& sourceName, const CTVRString& messageFile);
    // Reports one text to the system log with the priority of the level (error, warning, information).
    // False when no source is registered.
    bool ReportEvent(std::int16_t level, const CTVRString& text);

    bool IsEnabled() const { return m_enabled; }
    std::int16_t GetThreshold() const { return m_threshold; }
    bool HasTimeStamp() const { return m_timeStamp; }
    CTVRString GetFileName() const { return m_fileName; }
    CTVRString GetLastMessage() const;
    bool IsEventSourceRegistered() const { return m_eventSourceRegistered; }

private:
    static CTVRString FormatText(const char* format, va_list args);
    static void ExpandLineFeeds(CTVRString& text);
    void SetLastMessage(const CTVRString& text);

    HANDLE m_semaphore = nullptr;
    bool m_enabled = false;
    CTVRString m_fileName;
    std::int16_t m_threshold = 0;
    bool m_timeStamp = true;
    mutable std::mutex m_lastMutex;  // guards m_lastMessage
    CTVRString m_lastMessage;
    bool m_eventSourceRegistered = false;
    std::string m_eventSource;  // UTF-8
};
