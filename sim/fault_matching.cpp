#include "sim/fault_matching.h"

namespace tavrix::sim {
namespace {

// The kinds that alter a reply count only the writes that get such a reply.
bool canHit(FaultKind kind, const CallContext& call) {
    const bool write = call.operation == Operation::WriteBytes;
    switch (kind) {
        case FaultKind::CallFails:
        case FaultKind::Unplugged:
        case FaultKind::PowerLost:
        case FaultKind::Hangs:
            return true;
        case FaultKind::ReplyNeverComes:
        case FaultKind::ReplyLate:
            return write && call.reply.answered;
        case FaultKind::BadStatus:
            return write && call.reply.hasStatus;
        case FaultKind::WrongCrc:
            return write && call.reply.hasCrc;
    }
    return false;
}

bool matches(const Fault& fault, const CallContext& call) {
    if (fault.operation && *fault.operation != call.operation) return false;
    if (fault.device && *fault.device != call.device) return false;
    if (fault.command >= 0 && fault.command != call.command) return false;
    return canHit(fault.kind, call);
}

}  // namespace

FaultHits matchFaults(const std::vector<Fault>& faults, std::vector<unsigned>& matchCounts,
                      const CallContext& call) {
    FaultHits hits;
    matchCounts.resize(faults.size(), 0);
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const Fault& fault = faults[i];
        if (!matches(fault, call)) continue;
        const unsigned n = ++matchCounts[i];
        const unsigned first = fault.occurrence == 0 ? 1 : fault.occurrence;
        if (n < first) continue;
        if (fault.repeat != 0 && n - first >= fault.repeat) continue;
        switch (fault.kind) {
            case FaultKind::CallFails: hits.callFails = true; break;
            case FaultKind::Unplugged: hits.unplugged = true; break;
            case FaultKind::PowerLost: hits.powerLost = true; break;
            case FaultKind::Hangs: hits.hangs = true; break;
            case FaultKind::ReplyNeverComes: hits.reply.neverComes = true; break;
            case FaultKind::ReplyLate: hits.reply.late = true; break;
            case FaultKind::BadStatus: hits.reply.badStatus = true; break;
            case FaultKind::WrongCrc: hits.reply.wrongCrc = true; break;
        }
    }
    return hits;
}

}  // namespace tavrix::sim
