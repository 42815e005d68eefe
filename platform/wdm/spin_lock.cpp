/*
 * Keeps a lock word of 0 or 1, taken by atomic exchange with a yield between tries, and a
 * per-thread IRQL. The word records no owner, so a thread that takes a lock it already holds waits
 * forever.
 */
#include "platform/wdm/spin_lock.h"

#include <thread>

namespace kernel_host {
thread_local KIRQL t_irql = PASSIVE_LEVEL;
}

void KeInitializeSpinLock(PKSPIN_LOCK spinLock) { __atomic_store_n(spinLock, 0, __ATOMIC_RELEASE); }

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock)
{
    while (__atomic_exchange_n(spinLock, 1, __ATOMIC_ACQUIRE) != 0) std::this_thread::yield();
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock) { __atomic_store_n(spinLock, 0, __ATOMIC_RELEASE); }

void KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql)
{
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    KeAcquireSpinLockAtDpcLevel(spinLock);
}

void KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql)
{
    // Freed while still at the raised level, the reverse of the order in KeAcquireSpinLock.
    KeReleaseSpinLockFromDpcLevel(spinLock);
    KeLowerIrql(newIrql);
}

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql)
{
    *oldIrql = kernel_host::t_irql;
    // Raising to the current level is allowed: DISPATCH_LEVEL to DISPATCH_LEVEL passes.
    if (newIrql < kernel_host::t_irql) KeBugCheckEx(0x9 /* IRQL_NOT_GREATER_OR_EQUAL */, newIrql, kernel_host::t_irql, 0, 0);
    kernel_host::t_irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql)
{
    if (newIrql > kernel_host::t_irql) KeBugCheckEx(0xA /* IRQL_NOT_LESS_OR_EQUAL */, newIrql, kernel_host::t_irql, 0, 0);
    kernel_host::t_irql = newIrql;
}

KIRQL KeGetCurrentIrql() { return kernel_host::t_irql; }
