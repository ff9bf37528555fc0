#pragma once
// orb::AbsoluteEpgService::ProgramCache: the programme events of one channel
// held in memory, as a time-ordered list of chunks. A chunk is a span of time
// with the casts received for it; inside the span the list counts as
// complete, so a question that falls inside one chunk needs no request.
// Merging keeps the chunks disjoint (overlapping or touching spans fuse).
//
//     using ProgramCache = orb::AbsoluteEpgService::ProgramCache;
//     tm::shared_ptr<ProgramCache> cache(new ProgramCache("epg1", 0));  // 0: seven days
//     cache->AddCasts(dayBegin, dayEnd, casts);
//     if (cache->CheckRange(begin, end)) cache->CollectRange(begin, end, shown);
//
// Lists are walked linearly from the front (from the back for the backward
// operations). Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/UtcTime.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Model/Cast.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

namespace mirel::orb {

class AbsoluteEpgService::ProgramCache : public tm::Referenced {
public:
    using CastList = std::vector<tm::shared_ptr<Cast>>;

    // A span of time and the casts received for it, in the order they were
    // merged (ascending begin time for well-formed answers).
    class Chunk : public tm::Referenced {
    public:
        Chunk(tm::UtcTime begin, tm::UtcTime end) : Begin(begin), End(end) {}

        tm::UtcTime Begin;
        tm::UtcTime End;
        std::list<tm::shared_ptr<Cast>> Casts;
        // When casts were last stored into it, in the service's count of
        // stores; the service's budget drops the chunks stored longest ago.
        uint64_t Stored = 0;
    };
    using Chunks = std::list<tm::shared_ptr<Chunk>>;

    // N casts from T onwards (forward) or up to T (backward).
    struct Query {
        tm::UtcTime time{0};
        uint32_t count = 0;
    };

    // Replaces a catch-up period below 1 second: seven days.
    static constexpr int32_t kDefaultCatchupPeriod = 604800;
    // The largest catch-up period taken: ninety days.
    static constexpr int32_t kMaxCatchupPeriod = 7776000;

    ProgramCache(const tm::CStringA& channelId, int32_t catchupPeriod);
    ~ProgramCache() override;

    const tm::CStringA& GetChannelId() const noexcept { return m_ChannelId; }
    int32_t GetCatchupPeriod() const noexcept { return m_CatchupPeriod; }
    // Below 1: kDefaultCatchupPeriod; above kMaxCatchupPeriod: that, with the
    // warning "AbsoluteEpgService::ProgramCache: Extremly large Catchup Period".
    void SetCatchupPeriod(int32_t seconds);
    // In ascending time order, for walks over every cached cast.
    const Chunks& GetChunks() const noexcept { return m_Chunks; }

    // Records the window [begin, end] as known and merges the casts that end
    // after they begin into it; casts already held with the same begin and
    // end are not stored again. An empty list records a known, empty window.
    // Returns the chunk that now spans the window.
    Chunk* AddCasts(tm::UtcTime begin, tm::UtcTime end, const CastList& casts);

    // About the heap bytes of one cast with its programme record.
    static size_t ApproximateBytes(const Cast& cast);
    // The approximate bytes of every held cast.
    size_t GetBytes() const noexcept { return m_Bytes; }
    // Drops a chunk of this cache; returns the casts it held.
    size_t RemoveChunk(const Chunk* chunk);
    // Drops casts of `chunk` that lie wholly outside [begin, end], farthest
    // from the window first, until `bytes` are freed or none is left; the
    // chunk's span shrinks with them. Returns the casts dropped.
    size_t TrimChunk(Chunk* chunk, tm::UtcTime begin, tm::UtcTime end, size_t bytes);

    // Whether the query can be answered from the cache; when not, `resume` is
    // where the missing casts begin (backward: end).
    bool CheckForward(const Query& query, tm::UtcTime& resume) const;
    bool CheckBackward(const Query& query, tm::UtcTime& resume) const;
    // Whether one chunk spans the whole window.
    bool CheckRange(tm::UtcTime begin, tm::UtcTime end) const;

    // Clear `casts`, then add the cached casts that answer (shared, not copied).
    // Only from a chunk that reaches the query's time: the casts of one that
    // begins after it (forward) or ends before it (backward) are not the
    // casts next to it.
    void CollectForward(const Query& query, CastList& casts) const;
    void CollectBackward(const Query& query, CastList& casts) const;
    void CollectRange(tm::UtcTime begin, tm::UtcTime end, CastList& casts) const;

    // The first cached cast on air at `time`; null when none.
    tm::shared_ptr<Cast> FindCastAt(tm::UtcTime time) const;
    // Drops what lies before now minus the catch-up period.
    void RemoveExpired();

private:
    using CastLinks = std::list<tm::shared_ptr<Cast>>;

    Chunk* Merge(tm::UtcTime begin, tm::UtcTime end, CastLinks& fresh);
    void Forget(const Cast& cast);
    // The first chunk that ends at or after (after, when `strictly`) `time`.
    Chunks::const_iterator FirstEndingFrom(tm::UtcTime time, bool strictly) const;
    // The last chunk that begins at or before `time`; null when none.
    const Chunk* LastBeginningBy(tm::UtcTime time) const;

    tm::CStringA m_ChannelId;
    Chunks m_Chunks;
    int32_t m_CatchupPeriod = kDefaultCatchupPeriod;
    size_t m_Bytes = 0;
};

}  // namespace mirel::orb
