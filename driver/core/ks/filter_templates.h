#pragma once
// The three templates run-time descriptors are built from: the base template of every KS object,
// and the driver's main and equaliser templates that the filter context merges over the card's filter.
#include <array>

#include "driver/core/ks/driver_automation_tables.h"
#include "driver/core/ks/filter_descriptor.h"

// Every KS object: KSPROPSETID_Pin 0..14 and KSPROPSETID_Topology 0..2, get only.
extern const FilterTemplate BaseFilterTemplate;

class CFilterTemplates {
public:
    static constexpr ULONG kMainPins = 3;
    static constexpr ULONG kMainNodes = 9;
    static constexpr ULONG kMainConnections = 11;
    static constexpr ULONG kEqualiserPins = 11;
    static constexpr ULONG kEqualiserNodes = 12;
    static constexpr ULONG kEqualiserConnections = 22;

    explicit CFilterTemplates(const CDriverAutomationTables& tables);
    CFilterTemplates(const CFilterTemplates&) = delete;
    CFilterTemplates& operator=(const CFilterTemplates&) = delete;

private:
    // Declared first: the templates below point into them.
    std::array<PinTemplate, kMainPins> mainPins_{};
    std::array<NodeTemplate, kMainNodes> mainNodes_{};
    std::array<PinTemplate, kEqualiserPins> equaliserPins_{};
    std::array<NodeTemplate, kEqualiserNodes> equaliserNodes_{};

public:
    const FilterTemplate Main;
    const FilterTemplate Equaliser;
};
