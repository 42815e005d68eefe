#pragma once
// What every parameter record shares: request threads write a record without a lock and the render thread
// reads it once per period. A writer stores a field, then ORs its bit into the change mask; the reader
// exchanges the mask with 0 and applies only the marked fields. Because the store comes before the OR, a
// reader that sees a bit reads that value or a newer one; a bit that arrives after the exchange is applied
// in the next period, so no change is lost and several changes of one field are applied once, with the last.
#include <atomic>
#include <cmath>

#include "platform/base/windows_types.h"

// Set only by SetDefaults, together with the bits of every property: the whole record was just loaded.
constexpr ULONG DefaultsLoadedBit = 0x10000000;

// A field shared by writers and the render thread: single aligned words, read and written whole.
template <class T>
inline T ReadParam(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T>
inline void WriteParam(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// Floats differ when they are unequal, which includes either being NaN: a stored NaN never compares equal.
inline bool ParamDiffers(float stored, float value) { return !(stored == value); }
inline bool ParamDiffers(LONG stored, LONG value) { return stored != value; }
inline bool ParamDiffers(ULONG stored, ULONG value) { return stored != value; }

// Inclusive ranges. The float form refuses NaN.
inline bool InParamRange(LONG value, LONG low, LONG high) { return value >= low && value <= high; }
inline bool InParamRange(float value, float low, float high) { return value >= low && value <= high; }

// The change mask and the latched mask of a record, in that order.
class ParamChangeMask {
public:
    explicit ParamChangeMask(ULONG initial = 0) : m_Change(initial) {}
    ParamChangeMask(const ParamChangeMask&) = delete;
    ParamChangeMask& operator=(const ParamChangeMask&) = delete;

    // Both masks 0; by the constructor of the record's owner.
    void ClearChanges()
    {
        m_Change.store(0);
        m_Latched = 0;
    }
    // One plain store: replaces whatever was pending.
    void StoreDefaults(ULONG bits) { m_Change.store(bits); }
    // Writers, after they stored the fields of `bits`.
    void Mark(ULONG bits)
    {
        if (bits != 0) {
            m_Change.fetch_or(bits);
        }
    }
    // The consumer, once per period: latched := exchange (change, 0).
    ULONG TakeChanges()
    {
        m_Latched = m_Change.exchange(0);
        return m_Latched;
    }
    ULONG Pending() const { return m_Change.load(); }
    // Read by the consumer in the period that took it.
    ULONG Latched() const { return m_Latched; }

private:
    std::atomic<ULONG> m_Change;
    ULONG m_Latched = 0;
};
static_assert(sizeof(ParamChangeMask) == 8);

// A single setter after validation: stores a differing value, then ORs its bit.
template <class T>
inline void StoreParam(T& field, T value, ParamChangeMask& mask, ULONG bit)
{
    if (ParamDiffers(ReadParam(field), value)) {
        WriteParam(field, value);
        mask.Mark(bit);
    }
}

// A rejecting setter: a value outside low..high (or NaN) is refused with nothing changed.
template <class T>
inline bool SetParamInRange(T& field, T value, T low, T high, ParamChangeMask& mask, ULONG bit)
{
    if (!InParamRange(value, low, high)) {
        return false;
    }
    StoreParam(field, value, mask, bit);
    return true;
}

// A clamping setter: a value outside low..high becomes the nearer bound and is stored; only NaN is refused.
template <class T>
inline bool SetParamClamped(T& field, T value, T low, T high, ParamChangeMask& mask, ULONG bit)
{
    if (value != value) {
        return false;
    }
    StoreParam(field, value < low ? low : (value > high ? high : value), mask, bit);
    return true;
}

// A whole-record set after validation: stores a differing value and collects its bit for one OR at the end.
template <class T>
inline void StoreParam(T& field, T value, ULONG bit, ULONG& collected)
{
    if (ParamDiffers(ReadParam(field), value)) {
        WriteParam(field, value);
        collected |= bit;
    }
}

// A level in millibels as a linear gain, in single precision: 10^(level / 2000), 0 at -10000 and below.
inline float MillibelsToGain(LONG level)
{
    return level <= -10000 ? 0.0f : std::pow(10.0f, static_cast<float>(level) / 2000.0f);
}
