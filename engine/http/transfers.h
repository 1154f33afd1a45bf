#pragma once
// The transfers of the whole process: the transfer library's start, the cookie store all
// requests share, and what ends or wakes the transfers in flight (shutdown, a stopped
// item). Each transfer runs on a handle its thread keeps (see transfer_handle.h).

#include <cstdint>
#include <span>

#include "engine/request_owner.h"

namespace halvory {

// Call once early in main, before threads start; requests call it too.
void InitHttpPlatform();

// Forgets every cookie of the process's cookie store.
void ClearCookieStore();

// Makes every transfer in flight end at once and every later request fail at once,
// so shutdown never waits out a time-out. ResumeTransfers() undoes it.
void AbortAllTransfers();
// Has every transfer in flight look at once whether its item was stopped (and ends those
// that were); call it after stopping items.
void WakeTransfers();
// The same for the transfers of one item only (its own requests, see SendEngineRequest):
// what stopping one item calls, so that a worker ending its pass wakes no other transfer.
void WakeTransfersOf(const RequestOwner& owner);
// The same for the transfers of several items, in one look over the transfers in flight,
// each woken once however often its item is named: what a walk calls after it has set the
// stop flags of a run of items (a wake per item costs a tenth of a millisecond, and the
// workers start the items just ahead of such a walk). The items must outlive the call.
void WakeTransfersOf(std::span<const RequestOwner* const> owners);
// How many transfers the wakes above have woken since the process began.
std::uint64_t TransferWakes();
void ResumeTransfers();
bool TransfersAborted();

}  // namespace halvory
