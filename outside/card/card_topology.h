#pragma once
// The simulated card's filters as KS describes them. Render: four pins (render, S/PDIF and their two bridge
// pins), three nodes (volume and DAC on the render path, a DAC on the digital path). Capture: a pin per
// input with a jack and the wave-in pin, each input's volume and mute, and the recording selector. Also the
// connections between them, the data ranges of each pin, format matching and data intersection.
#include <vector>

#include "outside/card/card_config.h"

struct CardPinDescription {
    ULONG DataFlow;
    ULONG Communication;
    GUID Category;
    const char16_t* Name;
    ULONG InstancesPossible;
    // Each range is its own record; the list the card answers keeps them 8-byte aligned.
    std::vector<std::vector<BYTE>> Ranges;
};

// The card's two filters: render (the driver sits above it) and capture.
enum class CardFilter { Render, Capture };

class CCardTopology {
public:
    explicit CCardTopology(const CardConfig& config, CardFilter filter = CardFilter::Render);
    CardFilter Filter() const { return filter_; }

    ULONG PinCount() const { return static_cast<ULONG>(pins_.size()); }
    const CardPinDescription& Pin(ULONG pinId) const { return pins_[pinId]; }
    const std::vector<GUID>& NodeTypes() const { return nodeTypes_; }
    const std::vector<const char16_t*>& NodeNames() const { return nodeNames_; }
    const std::vector<KSTOPOLOGY_CONNECTION>& Connections() const { return connections_; }
    const std::vector<GUID>& Categories() const { return categories_; }

    // KSMULTIPLE_ITEM with the pin's ranges, each starting on an 8-byte boundary.
    std::vector<BYTE> DataRangeList(ULONG pinId) const;
    // Whether the pin can be created with the format (it lies inside one of the pin's audio ranges).
    NTSTATUS MatchFormat(ULONG pinId, const void* format, ULONG available, CardFormat* parsed) const;
    // The format the card chooses for the first of the client's ranges it can serve. `ranges` points behind
    // the KSMULTIPLE_ITEM header, `length` bytes of ranges; only ranges lying inside them are read.
    NTSTATUS Intersect(ULONG pinId, const BYTE* ranges, ULONG count, ULONG length, CardFormat* chosen) const;

private:
    const CardConfig& config_;
    CardFilter filter_;
    std::vector<CardPinDescription> pins_;
    std::vector<GUID> nodeTypes_;
    std::vector<const char16_t*> nodeNames_;
    std::vector<KSTOPOLOGY_CONNECTION> connections_;
    std::vector<GUID> categories_;
};

constexpr ULONG AlignUp8(ULONG value) { return (value + 7u) & ~7u; }
