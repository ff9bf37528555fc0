#include "Protocols/Absolute/ProgramCache.h"

#include "Core/Logger.h"

#include <algorithm>
#include <iterator>

namespace mirel::orb {

namespace {

using Chunk = AbsoluteEpgService::ProgramCache::Chunk;

// A re-delivery of a held cast: same begin and same end.
bool SameSpan(const Cast& a, const Cast& b) { return a.BeginTime == b.BeginTime && a.EndTime == b.EndTime; }

}  // namespace

AbsoluteEpgService::ProgramCache::ProgramCache(const tm::CStringA& channelId, int32_t catchupPeriod)
    : m_ChannelId(channelId) {
    SetCatchupPeriod(catchupPeriod);
}

AbsoluteEpgService::ProgramCache::~ProgramCache() = default;

void AbsoluteEpgService::ProgramCache::SetCatchupPeriod(int32_t seconds) {
    if (seconds < 1) {
        m_CatchupPeriod = kDefaultCatchupPeriod;
    } else if (seconds > kMaxCatchupPeriod) {
        TMLOG(tm::LogWarning, "AbsoluteEpgService::ProgramCache: Extremly large Catchup Period");
        m_CatchupPeriod = kMaxCatchupPeriod;
    } else {
        m_CatchupPeriod = seconds;
    }
}

AbsoluteEpgService::ProgramCache::Chunks::const_iterator AbsoluteEpgService::ProgramCache::FirstEndingFrom(
    tm::UtcTime time, bool strictly) const {
    return std::find_if(m_Chunks.begin(), m_Chunks.end(), [&](const tm::shared_ptr<Chunk>& chunk) {
        return strictly ? chunk->End > time : chunk->End >= time;
    });
}

const Chunk* AbsoluteEpgService::ProgramCache::LastBeginningBy(tm::UtcTime time) const {
    for (auto it = m_Chunks.rbegin(); it != m_Chunks.rend(); ++it)
        if ((*it)->Begin <= time) return it->get();
    return nullptr;
}

void AbsoluteEpgService::ProgramCache::AddCasts(tm::UtcTime begin, tm::UtcTime end, const CastList& casts) {
    CastLinks fresh;
    for (const tm::shared_ptr<Cast>& cast : casts) {
        if (!cast || cast->EndTime <= cast->BeginTime) continue;
        // An answer's casts name one channel: they share one copy of its id
        // (the guide holds hundreds of thousands of casts).
        if (!fresh.empty() && cast->ChannelId == fresh.back()->ChannelId) cast->ChannelId = fresh.back()->ChannelId;
        fresh.push_back(cast);
    }
    Merge(begin, end, fresh);
}

void AbsoluteEpgService::ProgramCache::Merge(tm::UtcTime begin, tm::UtcTime end, CastLinks& fresh) {
    auto first = std::find_if(m_Chunks.begin(), m_Chunks.end(),
                              [&](const tm::shared_ptr<Chunk>& chunk) { return chunk->End >= begin; });
    if (first == m_Chunks.end() || (*first)->Begin > end) {
        auto chunk = tm::make_shared<Chunk>(begin, end);
        chunk->Casts.splice(chunk->Casts.end(), fresh);
        m_Chunks.insert(first, std::move(chunk));
        return;
    }

    Chunk* absorber = first->get();
    tm::UtcTime cursor = begin;
    for (auto node = first; node != m_Chunks.end() && (*node)->Begin <= end;) {
        Chunk& chunk = **node;
        auto held = chunk.Casts.begin();
        if (cursor < chunk.Begin) {
            // The window reaches before the chunk: the new casts that end by
            // its old begin go in front of what it holds.
            const tm::UtcTime oldBegin = chunk.Begin;
            chunk.Begin = cursor;
            while (!fresh.empty() && fresh.front()->EndTime <= oldBegin)
                chunk.Casts.splice(held, fresh, fresh.begin());
        } else if (begin > chunk.Begin) {
            while (held != chunk.Casts.end() && (*held)->EndTime <= begin) ++held;
        }
        while (held != chunk.Casts.end() && !fresh.empty() && SameSpan(**held, *fresh.front())) {
            ++held;
            fresh.pop_front();
        }
        if (&chunk != absorber) {
            if (chunk.Begin <= absorber->End) {
                // Fuse: what the absorber already covers is dropped.
                const tm::UtcTime absorberEnd = absorber->End;
                for (auto it = chunk.Casts.begin(); it != chunk.Casts.end();) {
                    const auto next = std::next(it);
                    if ((*it)->BeginTime >= absorberEnd) absorber->Casts.splice(absorber->Casts.end(), chunk.Casts, it);
                    it = next;
                }
                absorber->End = std::max(absorberEnd, chunk.End);
                node = m_Chunks.erase(node);
                cursor = absorber->End;
                continue;
            }
            absorber = &chunk;
        }
        cursor = absorber->End;
        ++node;
    }
    absorber->Casts.splice(absorber->Casts.end(), fresh);
    if (absorber->End < end) absorber->End = end;
}

bool AbsoluteEpgService::ProgramCache::CheckForward(const Query& query, tm::UtcTime& resume) const {
    const auto found = FirstEndingFrom(query.time, true);
    if (found == m_Chunks.end() || (*found)->Begin > query.time) {
        resume = query.time;
        return false;
    }
    const Chunk& chunk = **found;
    if (chunk.Casts.empty()) {
        resume = chunk.End;
        return false;
    }
    size_t past = 0;
    for (auto it = chunk.Casts.begin(); it != chunk.Casts.end() && (*it)->EndTime <= query.time; ++it) ++past;
    if (past == chunk.Casts.size()) {
        resume = chunk.End;
        return false;
    }
    if (chunk.Casts.size() - past >= query.count) return true;
    resume = chunk.Casts.back()->EndTime;
    return false;
}

bool AbsoluteEpgService::ProgramCache::CheckBackward(const Query& query, tm::UtcTime& resume) const {
    const Chunk* chunk = LastBeginningBy(query.time);
    if (!chunk || chunk->End < query.time) {
        resume = query.time;
        return false;
    }
    if (chunk->Casts.empty()) {
        resume = chunk->Begin;
        return false;
    }
    size_t later = 0;
    for (auto it = chunk->Casts.rbegin(); it != chunk->Casts.rend() && (*it)->BeginTime > query.time; ++it) ++later;
    if (later == chunk->Casts.size()) {
        resume = chunk->Begin;
        return false;
    }
    if (chunk->Casts.size() - later >= query.count) return true;
    resume = chunk->Casts.front()->BeginTime;
    return false;
}

bool AbsoluteEpgService::ProgramCache::CheckRange(tm::UtcTime begin, tm::UtcTime end) const {
    const auto found = FirstEndingFrom(begin, false);
    return found != m_Chunks.end() && (*found)->Begin <= begin && (*found)->End >= end;
}

void AbsoluteEpgService::ProgramCache::CollectForward(const Query& query, CastList& casts) const {
    casts.clear();
    const auto found = FirstEndingFrom(query.time, true);
    if (found == m_Chunks.end() || (*found)->Casts.empty() || (*found)->Begin > query.time) return;
    const CastLinks& held = (*found)->Casts;
    auto it = std::find_if(held.begin(), held.end(),
                           [&](const tm::shared_ptr<Cast>& cast) { return cast->EndTime > query.time; });
    for (uint32_t taken = 0; it != held.end() && taken < query.count; ++it, ++taken) casts.push_back(*it);
}

void AbsoluteEpgService::ProgramCache::CollectBackward(const Query& query, CastList& casts) const {
    casts.clear();
    const Chunk* chunk = LastBeginningBy(query.time);
    // A chunk that ends before T leaves the casts up to T unknown: those it
    // holds may lie before others not asked for yet (such as the one on air).
    if (!chunk || chunk->Casts.empty() || chunk->End < query.time) return;
    // From the last cast that begins by T towards the front, then earliest first.
    auto it = std::find_if(chunk->Casts.rbegin(), chunk->Casts.rend(),
                           [&](const tm::shared_ptr<Cast>& cast) { return cast->BeginTime <= query.time; });
    for (uint32_t taken = 0; it != chunk->Casts.rend() && taken < query.count; ++it, ++taken) casts.push_back(*it);
    std::reverse(casts.begin(), casts.end());
}

void AbsoluteEpgService::ProgramCache::CollectRange(tm::UtcTime begin, tm::UtcTime end, CastList& casts) const {
    casts.clear();
    const auto found = FirstEndingFrom(begin, true);
    if (found == m_Chunks.end()) return;
    const CastLinks& held = (*found)->Casts;
    auto it = std::find_if(held.begin(), held.end(),
                           [&](const tm::shared_ptr<Cast>& cast) { return cast->EndTime > begin; });
    for (; it != held.end() && (*it)->BeginTime < end; ++it) casts.push_back(*it);
}

tm::shared_ptr<Cast> AbsoluteEpgService::ProgramCache::FindCastAt(tm::UtcTime time) const {
    for (const tm::shared_ptr<Chunk>& chunk : m_Chunks)
        for (const tm::shared_ptr<Cast>& cast : chunk->Casts)
            if (cast->BeginTime <= time && cast->EndTime > time) return cast;
    return nullptr;
}

void AbsoluteEpgService::ProgramCache::RemoveExpired() {
    const tm::UtcTime limit = tm::UtcTime() + (-int64_t(m_CatchupPeriod));
    for (auto node = m_Chunks.begin(); node != m_Chunks.end();) {
        Chunk& chunk = **node;
        if (chunk.End <= limit) {
            node = m_Chunks.erase(node);
            continue;
        }
        if (chunk.Begin <= limit) {
            chunk.Casts.remove_if([&](const tm::shared_ptr<Cast>& cast) { return cast->BeginTime <= limit; });
            chunk.Begin = chunk.Casts.empty() ? limit : chunk.Casts.front()->BeginTime;
        }
        ++node;
    }
}

}  // namespace mirel::orb
