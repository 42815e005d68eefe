/*
 * Finds the level controls below a device-control source and translates between their float values
 * and the whole-number positions of sliders. The finding functions walk the sub-objects or parts
 * of a source and hand out references. The range functions read limits, step and current value
 * together, and the caller keeps the returned range for the later calls that read or set a
 * position. Volume and balance of a stereo pair are not stored as such but calculated from the two
 * channel levels.
 */
#include "studio/shared/source_levels.h"

#include "console/framework/kiva_base.h"

namespace {

constexpr DWORD kPartFlag = 0x20000000;
constexpr DWORD kLevelPart = 6;
constexpr DWORD kPairPart = 3;

// The value is converted even when position is null, so a failing conversion is still reported.
bool Position(float value, float step, int* position)
{
    int converted = 0;
    if (FAILED(ValueToPosition(value, step, &converted))) return false;
    if (position) *position = converted;
    return true;
}

// Stops at the first failure, so on FALSE some of the positions may already have been written.
bool Positions(const ValueRange& range, float value, float step, int* position, int* minPosition, int* maxPosition)
{
    return Position(value, step, position) && Position(range.Min, step, minPosition) &&
           Position(range.Max, step, maxPosition);
}

// The method is reached by its number and not through a declared interface, so the number and the
// argument types must be kept in step by hand.
bool SubObjectCount(IUnknown* source, DWORD* count) { return source && SUCCEEDED(CallMethod(source, 7, count)); }

template <class I>
ComRef<I> SubObjectAs(IUnknown* source, UINT index, REFIID iid)
{
    // The result is empty both when there is no object at this index and when the object lacks the
    // interface; callers simply skip it.
    ComRef<IUnknown> object;
    ComRef<I> as;
    if (FAILED(object.Received(CallMethod(source, 8, index, object.Out()))) || !object) return as;
    object.QueryInto(iid, as);
    return as;
}

} // namespace

BOOL FindSourceControl(IUnknown* source, IKVSourceControl** control)
{
    if (!control) return FALSE;
    *control = nullptr;
    DWORD count = 0;
    if (!SubObjectCount(source, &count) || count == 0) return FALSE;
    // The first sub-object with the interface wins. Detach gives its reference to the caller, who
    // must release it.
    for (UINT i = 0; i < count; ++i)
        if (ComRef<IKVSourceControl> found = SubObjectAs<IKVSourceControl>(source, i, IID_IKVSourceControl)) {
            *control = found.Detach();
            return TRUE;
        }
    return FALSE;
}

// Levels are stored by their place among the sub-objects, not by channel number. A sub-object
// without the interface leaves its slot untouched, so callers must check each slot before using
// it.
BOOL GetChannelLevels(IUnknown* source, ComRef<IKVChannelLevel>* levels, size_t capacity)
{
    DWORD count = 0;
    if (!levels || !SubObjectCount(source, &count)) return FALSE;
    // The count is the server's: entries beyond the caller's array are not written.
    for (UINT i = 0; i < count && i < capacity; ++i)
        if (ComRef<IKVChannelLevel> level = SubObjectAs<IKVChannelLevel>(source, i, IID_IKVChannelLevel))
            levels[i] = std::move(level);
    return TRUE;
}

BOOL GetStereoLevels(IUnknown* source, ComRef<IKVChannelLevel>* left, ComRef<IKVChannelLevel>* right)
{
    DWORD count = 0;
    if (!left || !right || !SubObjectCount(source, &count)) return FALSE;
    for (UINT i = 0; i < count; ++i) {
        ComRef<IKVChannelLevel> level = SubObjectAs<IKVChannelLevel>(source, i, IID_IKVChannelLevel);
        if (!level) continue;
        // The place in the list serves as the channel until GetChannel supplies the real one.
        DWORD channel = i;
        level->GetChannel(&channel);
        // Channel 0 is left and channel 1 right; others are passed over. TRUE at the end means
        // only that the count could be read, so either side may still be unset.
        ComRef<IKVChannelLevel>* slot = channel == 0 ? left : channel == 1 ? right : nullptr;
        if (!slot) continue;
        *slot = std::move(level);
    }
    return TRUE;
}

BOOL GetSourceControlRange(IKVSourceControl* control, ValueRange* range, int* position, int* minPosition,
                           int* maxPosition)
{
    if (!control || !range) return FALSE;
    ValueRange read{};
    float value = 0;
    if (FAILED(control->SourceRange(&read.Min, &read.Max, &read.Step, &read.Fourth)) ||
        FAILED(control->SourceValue(&value)))
        return FALSE;
    *range = read;
    // Without a step there are no positions, but the caller already has the range that was read.
    if (read.Step == 0.0f) return FALSE;
    return Positions(read, value, read.Step, position, minPosition, maxPosition) ? TRUE : FALSE;
}

BOOL GetSourceControlPos(IKVSourceControl* control, ValueRange range, int* position)
{
    float value = 0;
    if (!control || FAILED(control->SourceValue(&value))) return FALSE;
    return Position(value, range.Step, position) ? TRUE : FALSE;
}

BOOL GetLevelRange(IKVChannelLevel* level, ValueRange* range, int* position, int* minPosition, int* maxPosition)
{
    if (!level || !range) return FALSE;
    ValueRange read{};
    float value = 0;
    if (FAILED(level->LevelRange(&read.Min, &read.Max, &read.Step, &read.Fourth)) || FAILED(level->GetLevel(&value)))
        return FALSE;
    *range = read;
    // Only the positions use this substitute of 0.1; the range handed out keeps the step as it was
    // read.
    const float step = read.Step == 0.0f ? 0.1f : read.Step;
    return Positions(read, value, step, position, minPosition, maxPosition) ? TRUE : FALSE;
}

BOOL GetLevelPos(IKVChannelLevel* level, ValueRange range, int* position)
{
    float value = 0;
    if (!level || FAILED(level->GetLevel(&value))) return FALSE;
    return Position(value, range.Step, position) ? TRUE : FALSE;
}

BOOL SetLevelPos(IKVChannelLevel* level, ValueRange range, int position)
{
    if (!level) return FALSE;
    // With a step of 0.5, position 12 sets the level 6.0.
    return SUCCEEDED(level->SetLevel(static_cast<float>(position) * range.Step)) ? TRUE : FALSE;
}

BOOL GetStereoVolumeRange(IKVChannelLevel* left, IKVChannelLevel* right, ValueRange* range, int* position,
                          int* firstPosition, int* secondPosition)
{
    if (!left || !right || !range) return FALSE;
    // first and second keep the order in which the control reports its ends, and so do
    // firstPosition and secondPosition. Only the returned range is sorted, with the smaller value
    // as its minimum.
    float first = 0, second = 0, step = 0, fourth = 0, l = 0, r = 0;
    if (FAILED(left->LevelRange(&first, &second, &step, &fourth)) || FAILED(left->GetLevel(&l)) ||
        FAILED(right->GetLevel(&r)))
        return FALSE;
    *range = {first < second ? first : second, first < second ? second : first, step, fourth};
    const float used = step == 0.0f ? 1.0f : step;
    // The louder channel stands for the volume: with levels -12 and -6 the position is that of -6.
    // GetStereoBalance expresses the distance of the other one.
    return Position(first, used, firstPosition) && Position(second, used, secondPosition) &&
                   Position(l > r ? l : r, used, position)
               ? TRUE
               : FALSE;
}

BOOL GetStereoBalance(IKVChannelLevel* left, IKVChannelLevel* right, ValueRange* range, int* balance, int* minimum,
                      int* maximum)
{
    if (!left || !right || !range || !balance) return FALSE;
    float low = 0, high = 0, step = 0, fourth = 0, l = 0, r = 0;
    if (FAILED(left->LevelRange(&low, &high, &step, &fourth)) || FAILED(left->GetLevel(&l)) ||
        FAILED(right->GetLevel(&r)))
        return FALSE;
    if (minimum) *minimum = -100;
    if (maximum) *maximum = 100;
    *range = {-100.0f, 100.0f, 1.0f, 0.0f};
    const float loudest = l > r ? l : r;
    // With both channels at the bottom there is no distance to compare and the division below
    // would be by zero, so the balance is reported as centred.
    if (loudest == low) {
        *balance = 0;
        return TRUE;
    }
    // Negative means the left channel is louder, positive the right. With low -60, left -20 and
    // right -10 the result is 10 * 100 / 50 = 20.
    return Position((r - l) * 100.0f / (loudest - low), 1.0f, balance) ? TRUE : FALSE;
}

BOOL SetStereoVolumeBalance(IKVChannelLevel* left, IKVChannelLevel* right, float minimum, float maximum, float step,
                            int balance, int position)
{
    if (!left || !right) return FALSE;
    // An empty range has no balance: the division would write an infinite or undefined level.
    if (maximum == minimum) return FALSE;
    // The position sets the louder channel; the balance then only lowers the other one towards the
    // minimum.
    const float base = static_cast<float>(position) * step;
    const double e = static_cast<double>(maximum - minimum) * balance * 0.01;
    float l = base, r = base;
    // A positive balance lowers the left channel, any other the right, and 0 leaves both at base.
    // For the range 0 to 100, step 1, position 80 and balance 50, e is 50 and the left level 80 +
    // 50 * -80 / 100 = 40. GetStereoBalance reads that back as 40 * 100 / 80 = 50.
    if (e > 0) l = static_cast<float>(base + e * (minimum - base) / (maximum - minimum));
    else r = static_cast<float>(base + e * (base - minimum) / (maximum - minimum));
    // Both channels are written even if the first fails; the result is TRUE only when both
    // succeed.
    const HRESULT first = left->SetLevel(l);
    const HRESULT second = right->SetLevel(r);
    return SUCCEEDED(first) && SUCCEEDED(second) ? TRUE : FALSE;
}

BOOL GetPanRange(IKVChannelLevel* control, ValueRange* range, int* position, int* minPosition, int* maxPosition)
{
    if (!control || !range) return FALSE;
    float min = 0, max = 0, step = 0, fourth = 0, pan = 0;
    if (FAILED(control->PanRange(&min, &max, &step, &fourth)) || FAILED(control->GetPan(&pan))) return FALSE;
    *range = {min, max, step == 0.0f ? 0.1f : step, fourth};
    // An empty range gives no position (the mapping divides by its width).
    if (max == min) return FALSE;
    if (minPosition) *minPosition = -1000;
    if (maxPosition) *maxPosition = 1000;
    // Pan is scaled to tenths of a percent of half the range: with limits -100 and 100 a pan of 50
    // gives position 500. This assumes a range centred on 0, as no midpoint is subtracted.
    return Position(pan * 200.0f / (max - min) * 10.0f, 1.0f, position) ? TRUE : FALSE;
}

BOOL SetPanPos(IKVChannelLevel* control, ValueRange range, int position)
{
    if (!control) return FALSE;
    // The reverse of GetPanRange: position 500 in a range 200 wide gives 500 * 0.1 * 200 * 0.005 =
    // 50.
    const double pan = position * 0.1 * (range.Max - range.Min) * 0.005;
    return SUCCEEDED(control->SetPan(static_cast<float>(pan))) ? TRUE : FALSE;
}

BOOL GetIndexedRange(IKVChannelLevel* control, UINT index, ValueRange* range, int* position, int* minPosition,
                     int* maxPosition)
{
    // Index 0 is refused here and in SetIndexedPos, so valid indexes start at 1.
    if (!control || !range || index == 0) return FALSE;
    ValueRange read{};
    float value = 0;
    if (FAILED(control->IndexedRange(index, &read.Min, &read.Max, &read.Step, &read.Fourth)) ||
        FAILED(control->GetIndexed(index, &value)))
        return FALSE;
    *range = read;
    if (read.Step == 0.0f) return FALSE;
    return Positions(read, value, read.Step, position, minPosition, maxPosition) ? TRUE : FALSE;
}

BOOL SetIndexedPos(IKVChannelLevel* control, UINT index, ValueRange range, int position)
{
    if (!control || index == 0) return FALSE;
    return SUCCEEDED(control->SetIndexed(index, static_cast<float>(position) * range.Step)) ? TRUE : FALSE;
}

BOOL CollectLevelControls(IUnknown* source, ComRef<IKVChannelLevel>* perChannel, size_t channelCapacity,
                          ComRef<IUnknown>* pairs, size_t pairCapacity)
{
    if (!source) return FALSE;
    size_t pair = 0;
    // The parts come without a count: the first index that fails or yields no object ends the
    // walk, while a part that cannot be used is only skipped.
    for (UINT index = 0;; ++index) {
        ComRef<IUnknown> part;
        DWORD value = 0;
        if (FAILED(part.Received(CallMethod(source, 32, index, part.Out(), &value))) || !part) break;
        DWORD flags = 0, type = 0;
        if (FAILED(CallMethod(part.Get(), 5, &flags)) || FAILED(CallMethod(part.Get(), 4, &type))) continue;
        if (!(flags & kPartFlag)) continue;
        if (type == kLevelPart && perChannel) {
            ComRef<IUnknown> object;
            ComRef<IKVChannelLevel> level;
            // The value that came with the part is the index of the level object to ask it for.
            if (FAILED(object.Received(CallMethod(part.Get(), 8, value, object.Out()))) || !object) continue;
            if (FAILED(object.QueryInto(IID_IKVChannelLevel, level))) continue;
            DWORD channel = 0;
            // The channel index is the server's: one beyond the array is skipped.
            if (FAILED(level->GetChannel(&channel)) || channel >= channelCapacity) continue;
            perChannel[channel] = std::move(level);
        } else if (type == kPairPart && pairs) {
            // The pair number is taken before the list is read, so an unreadable pair leaves its
            // own slots unset and does not shift the pairs after it.
            const size_t p = pair++;
            ComRef<IKVPairList> list;
            if (FAILED(part.QueryInto(IID_IKVPairList, list))) continue;
            DWORD count = 0;
            if (FAILED(list->GetCount(&count))) continue;
            for (UINT i = 0; i < count; ++i) {
                ComRef<IUnknown> item;
                if (FAILED(item.Received(list->GetItem(i, item.Out()))) || !item) continue;
                DWORD channel = 0;
                if (FAILED(CallMethod(item.Get(), 4, &channel)) || channel > 1) continue;
                // Each pair owns two neighbouring slots: channel 1 of pair 1 goes to 2 * 1 + 1 =
                // 3. An array of four therefore holds two pairs, and items beyond it are dropped.
                const size_t slot = 2 * p + channel;
                if (slot >= pairCapacity) continue;
                pairs[slot] = std::move(item);
            }
        }
    }
    return TRUE;
}

ComRef<IUnknown> GetLinkedObject(IUnknown* object)
{
    ComRef<IUnknown> linked;
    // A failed call always yields an empty reference, whatever it may have left in linked.
    if (!object || FAILED(linked.Received(CallMethod(object, 14, linked.Out())))) linked.Reset();
    return linked;
}

BOOL GetChannelPair(UINT pair, UINT* first, UINT* second)
{
    // The channels of a pair are not always neighbours, so they are looked up and not calculated:
    // pair 3 gives 8 and 11. From pair 5 on the result is FALSE and the outputs stay as they were.
    static constexpr UINT kPairs[][2] = {{0, 1}, {4, 5}, {2, 3}, {8, 11}, {9, 10}};
    if (!first || !second || pair >= std::size(kPairs)) return FALSE;
    *first = kPairs[pair][0];
    *second = kPairs[pair][1];
    return TRUE;
}

BOOL IsFeatureActive(IUnknown* object)
{
    FeatureInfo info{};
    if (!object || FAILED(CallMethod(object, 3, &info))) return FALSE;
    // Only the exact value 1 counts as active, not just any nonzero one.
    return info.Active == 1 ? TRUE : FALSE;
}
