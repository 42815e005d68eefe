#pragma once
// The effect classes the control surface builds, one row per effect type in one table.

// Installs every class of the table into the slot factory (at driver entry); a type without a row stays
// refused.
void InstallSlotEffectClasses();
