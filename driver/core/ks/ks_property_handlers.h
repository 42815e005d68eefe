#pragma once
// The generic handlers of the KS layer (processor resources, KSPROPSETID_Pin, KSPROPSETID_Topology,
// the reserved set) and the conventions every property handler follows.
#include "driver/core/ks/runtime_automation_table.h"

NTSTATUS CpuResourcesHandler(PropertyRequest* request);
NTSTATUS PinPropertyHandler(PropertyRequest* request);
NTSTATUS TopologyPropertyHandler(PropertyRequest* request);
// ORVPROPSETID_Reserved: found, and always refused.
NTSTATUS ReservedPropertyHandler(PropertyRequest* request);

// Basic support: the access flags (4 bytes) or a whole KSPROPERTY_DESCRIPTION (40 bytes);
// STATUS_UNSUCCESSFUL with fewer than 4 bytes.
NTSTATUS AnswerBasicSupport(PropertyRequest* request);
// A get answer of size bytes: with no value buffer (or length 0) the size needed and
// STATUS_BUFFER_OVERFLOW; with a smaller buffer STATUS_INVALID_PARAMETER and nothing written.
NTSTATUS AnswerValue(PropertyRequest* request, const void* data, ULONG size);
