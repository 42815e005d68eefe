#pragma once
// A screen's sink on the card's features: hands each event to a plain function with the screen it
// belongs to. The screen holds the first reference for its whole life, so the member is never deleted
// through Release.
#include "console/framework/i_notify_sink.h"

template <class T>
class CNotifyHandler : public CINotifySink {
public:
    using Handler = HRESULT (*)(T* owner, ULONG event, ULONG parameter1, ULONG parameter2, void* context);

    CNotifyHandler(T* owner, Handler handler) : m_owner(owner), m_handler(handler) {}

    HRESULT Notify(ULONG event, ULONG parameter1, ULONG parameter2, void* context) override
    {
        if (m_owner && m_handler && event) m_handler(m_owner, event, parameter1, parameter2, context);
        return S_OK;
    }

private:
    T* m_owner;
    Handler m_handler;
};
