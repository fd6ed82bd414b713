// The channel's data lock taken by code that only reads the samples (a long export, the drawing of the
// window): readers share it with each other, while CTVRChannelLock keeps its holder alone with the
// samples. The first reader of a channel takes the data lock for all of them and the last one gives it
// back, so writers wait for every reader, and readers for a writer, as before.
#pragma once

#include "model/channel.h"

// 0 when taken, -1304 after the channel's lock wait.
int LockChannelShared(CTVRChannel& channel);
// 0, or -1022 when no reader holds the channel's lock.
int UnlockChannelShared(CTVRChannel& channel);

// Holds a channel's data lock shared for a scope; releases only a lock it got.
class CTVRChannelReadLock {
public:
    explicit CTVRChannelReadLock(CTVRChannel& channel)
        : m_channel(channel), m_result(LockChannelShared(channel))
    {
    }
    ~CTVRChannelReadLock()
    {
        if (m_result == 0) UnlockChannelShared(m_channel);
    }
    CTVRChannelReadLock(const CTVRChannelReadLock&) = delete;
    CTVRChannelReadLock& operator=(const CTVRChannelReadLock&) = delete;
    // 0 when held, -1304 after a time-out.
    int Result() const { return m_result; }

private:
    CTVRChannel& m_channel;
    int m_result;
};
