#pragma once
// A source object's level controls found and their float values turned into the integer positions of the
// panels' sliders and knobs, and back.
#include <cstddef>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/com_ref.h"

struct ValueRange {
    float Min;
    float Max;
    float Step;
    float Fourth;  // passed through as the server gives it
};

// The first sub-object that is a source control (one reference); FALSE when there is none.
BOOL FindSourceControl(IUnknown* source, IKVSourceControl** control);
// Entry i receives sub-object i's level for i below the capacity; further sub-objects are skipped. FALSE
// when the count cannot be read.
BOOL GetChannelLevels(IUnknown* source, ComRef<IKVChannelLevel>* levels, size_t capacity);
// The levels of channels 0 and 1.
BOOL GetStereoLevels(IUnknown* source, ComRef<IKVChannelLevel>* left, ComRef<IKVChannelLevel>* right);

// Positions are value / step, halves away from zero.
BOOL GetSourceControlRange(IKVSourceControl* control, ValueRange* range, int* position, int* minPosition,
                           int* maxPosition);
BOOL GetSourceControlPos(IKVSourceControl* control, ValueRange range, int* position);
// A step of 0 counts as 0.1.
BOOL GetLevelRange(IKVChannelLevel* level, ValueRange* range, int* position, int* minPosition, int* maxPosition);
BOOL GetLevelPos(IKVChannelLevel* level, ValueRange range, int* position);
BOOL SetLevelPos(IKVChannelLevel* level, ValueRange range, int position);

// The louder channel's position in the left level's range (a step of 0 counts as 1).
BOOL GetStereoVolumeRange(IKVChannelLevel* left, IKVChannelLevel* right, ValueRange* range, int* position,
                          int* firstPosition, int* secondPosition);
// Balance -100 (left) .. 100 (right).
BOOL GetStereoBalance(IKVChannelLevel* left, IKVChannelLevel* right, ValueRange* range, int* balance, int* minimum,
                      int* maximum);
// The softer channel is lowered toward the minimum by the balance. FALSE for an empty range.
BOOL SetStereoVolumeBalance(IKVChannelLevel* left, IKVChannelLevel* right, float minimum, float maximum, float step,
                            int balance, int position);
// The pan range maps onto -1000..1000. FALSE for an empty range.
BOOL GetPanRange(IKVChannelLevel* control, ValueRange* range, int* position, int* minPosition, int* maxPosition);
BOOL SetPanPos(IKVChannelLevel* control, ValueRange range, int position);
// The indexed values (index 1 .. ) of a source's control or of one channel's level; index 0 is refused.
BOOL GetIndexedRange(IKVChannelLevel* control, UINT index, ValueRange* range, int* position, int* minPosition,
                     int* maxPosition);
BOOL SetIndexedPos(IKVChannelLevel* control, UINT index, ValueRange range, int position);

// The level parts of a source's control (the object whose method 32 walks them): per-channel levels by channel index, and the send pairs' objects at 2p +
// channel; indexes beyond an array's capacity are skipped.
BOOL CollectLevelControls(IUnknown* source, ComRef<IKVChannelLevel>* perChannel, size_t channelCapacity,
                          ComRef<IUnknown>* pairs, size_t pairCapacity);
ComRef<IUnknown> GetLinkedObject(IUnknown* object);
// The output channels of a speaker pair 0..4.
BOOL GetChannelPair(UINT pair, UINT* first, UINT* second);
BOOL IsFeatureActive(IUnknown* object);
