/*
 * Keeps one channel's casts as a time-ordered list of chunks that neither overlap nor touch, where
 * a chunk's Begin and End tell which span is known even if no cast lies in it. AddCasts filters an
 * answer and Merge works it in, joining the chunks that the new window touches. The Check methods
 * tell whether a query can be answered and where to go on asking, and the Collect methods hand out
 * the casts. RemoveChunk, TrimChunk and RemoveExpired drop casts again. m_Bytes is a running
 * estimate that has to change with each cast added or dropped.
 */
#include "Protocols/Absolute/ProgramCache.h"

#include "Core/Logger.h"

#include <algorithm>
#include <iterator>

namespace mirel::orb {

namespace {

using Chunk = AbsoluteEpgService::ProgramCache::Chunk;

// A re-delivery of a held cast: same begin and same end.
bool SameSpan(const Cast& a, const Cast& b) { return a.BeginTime == b.BeginTime && a.EndTime == b.EndTime; }

// A text's shared block and its characters; the empty text is shared by all.
constexpr size_t kTextBlock = 32;
// A node of a chunk's cast list.
constexpr size_t kListNode = 32;

// Ten characters count as 32 + 10 = 42 bytes here and as 32 + 20 = 52 in the wide overload below.
// An empty text adds nothing.
size_t TextBytes(const tm::CStringA& text) { return text.Length() > 0 ? kTextBlock + size_t(text.Length()) : 0; }
size_t TextBytes(const tm::CString& text) { return text.Length() > 0 ? kTextBlock + 2 * size_t(text.Length()) : 0; }

template <class Text>
size_t TextsBytes(const std::vector<Text>& texts) {
    // Capacity, not size: slots reserved but unused take memory too.
    size_t bytes = texts.capacity() * sizeof(Text);
    for (const Text& text : texts) bytes += TextBytes(text);
    return bytes;
}

size_t MemberBytes(const CastMember& member) {
    return sizeof(CastMember) + TextBytes(member.Id) + TextBytes(member.CharacterName) + TextBytes(member.Role) +
           TextBytes(member.PersonId) + TextBytes(member.PersonFullName) + TextBytes(member.PersonIMDBId) +
           TextBytes(member.PersonKinopoiskId) + TextsBytes(member.PersonImages);
}

size_t ProgramBytes(const EPGProgram& program) {
    size_t bytes = sizeof(EPGProgram) + TextBytes(program.ProgramType) + TextBytes(program.Description) +
                   TextBytes(program.Id) + TextBytes(program.Synopsis) + TextsBytes(program.Genres) +
                   TextsBytes(program.ProductionCountries);
    bytes += program.Previews.capacity() * sizeof(EPGProgram::Preview);
    for (const EPGProgram::Preview& preview : program.Previews)
        bytes += TextBytes(preview.OriginalUrl) + TextBytes(preview.SizedUrl);
    bytes += program.CastMembers.capacity() * sizeof(tm::shared_ptr<CastMember>);
    for (const tm::shared_ptr<CastMember>& member : program.CastMembers)
        if (member) bytes += MemberBytes(*member);
    bytes += program.CertificationRatings.capacity() * sizeof(tm::shared_ptr<CertificationRating>);
    for (const tm::shared_ptr<CertificationRating>& rating : program.CertificationRatings)
        if (rating) bytes += sizeof(CertificationRating) + TextBytes(rating->System) + TextBytes(rating->Tag);
    return bytes;
}

}  // namespace

size_t AbsoluteEpgService::ProgramCache::ApproximateBytes(const Cast& cast) {
    // The channel id is left out: an answer's casts share one copy of it.
    size_t bytes = kListNode + sizeof(Cast) + TextBytes(cast.Id) + TextBytes(cast.Title) + TextBytes(cast.Subtitle) +
                   TextBytes(cast.ProgramId) + TextBytes(cast.CompetitionId);
    if (cast.EPGProgram) bytes += ProgramBytes(*cast.EPGProgram);
    return bytes;
}

void AbsoluteEpgService::ProgramCache::Forget(const Cast& cast) {
    // m_Bytes is unsigned: min stops it at zero where the estimate has grown since the cast was
    // added.
    m_Bytes -= std::min(m_Bytes, ApproximateBytes(cast));
}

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

// For time 200 a chunk from 100 to 200 is found when strictly is false and skipped when it is
// true. The first hit is the earliest one, because the chunks lie in time order.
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

// Expects casts in time order, since Merge looks only at the front of the new list. Null casts and
// those without a positive length are left out. The objects are shared with the caller, not
// copied. The returned chunk is owned by m_Chunks and may be erased by a later merge or removal.
AbsoluteEpgService::ProgramCache::Chunk* AbsoluteEpgService::ProgramCache::AddCasts(tm::UtcTime begin, tm::UtcTime end,
                                                                                    const CastList& casts) {
    CastLinks fresh;
    for (const tm::shared_ptr<Cast>& cast : casts) {
        if (!cast || cast->EndTime <= cast->BeginTime) continue;
        // An answer's casts name one channel: they share one copy of its id
        // (the guide holds hundreds of thousands of casts).
        if (!fresh.empty() && cast->ChannelId == fresh.back()->ChannelId) cast->ChannelId = fresh.back()->ChannelId;
        fresh.push_back(cast);
        m_Bytes += ApproximateBytes(*cast);
    }
    return Merge(begin, end, fresh);
}

// Take chunks A from 0 to 100 and B from 200 to 300 and a window of 50 to 350, with new casts on
// the same boundaries: those matching A's are dropped, those from 100 to 200 go to the front of B,
// those matching B's are dropped, B is fused into A, and the rest is appended, leaving one chunk
// from 0 to 350.
AbsoluteEpgService::ProgramCache::Chunk* AbsoluteEpgService::ProgramCache::Merge(tm::UtcTime begin, tm::UtcTime end,
                                                                                 CastLinks& fresh) {
    // A chunk that ends exactly at begin counts as touched, so 0 to 100 and a window of 100 to 200
    // become one chunk.
    auto first = std::find_if(m_Chunks.begin(), m_Chunks.end(),
                              [&](const tm::shared_ptr<Chunk>& chunk) { return chunk->End >= begin; });
    if (first == m_Chunks.end() || (*first)->Begin > end) {
        auto chunk = tm::make_shared<Chunk>(begin, end);
        chunk->Casts.splice(chunk->Casts.end(), fresh);
        return m_Chunks.insert(first, std::move(chunk))->get();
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
        // The held cast stays and the new copy is dropped, so a re-delivery does not replace data
        // already held.
        while (held != chunk.Casts.end() && !fresh.empty() && SameSpan(**held, *fresh.front())) {
            ++held;
            Forget(*fresh.front());
            fresh.pop_front();
        }
        if (&chunk != absorber) {
            if (chunk.Begin <= absorber->End) {
                // Fuse: what the absorber already covers is dropped.
                const tm::UtcTime absorberEnd = absorber->End;
                for (auto it = chunk.Casts.begin(); it != chunk.Casts.end();) {
                    // Taken first, as the splice moves this node into the absorber's list.
                    const auto next = std::next(it);
                    if ((*it)->BeginTime >= absorberEnd) absorber->Casts.splice(absorber->Casts.end(), chunk.Casts, it);
                    it = next;
                }
                absorber->End = std::max(absorberEnd, chunk.End);
                for (const tm::shared_ptr<Cast>& dropped : chunk.Casts) Forget(*dropped);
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
    // Stretched even when no cast reaches the window's end: the span was asked for and is now
    // known.
    if (absorber->End < end) absorber->End = end;
    return absorber;
}

// Compares addresses only and returns the number of casts removed: 0 for an unknown chunk and also
// for one that was empty.
size_t AbsoluteEpgService::ProgramCache::RemoveChunk(const Chunk* chunk) {
    const auto found = std::find_if(m_Chunks.begin(), m_Chunks.end(),
                                    [&](const tm::shared_ptr<Chunk>& held) { return held.get() == chunk; });
    if (found == m_Chunks.end()) return 0;
    const size_t count = (*found)->Casts.size();
    for (const tm::shared_ptr<Cast>& cast : (*found)->Casts) Forget(*cast);
    m_Chunks.erase(found);
    return count;
}

// Drops casts from either end until the wanted bytes are freed, but only those wholly outside the
// window. The edge that reaches farther goes first: for a window of 1000 to 2000, a front cast
// that begins at 400 is 600 away and a back cast that ends at 2300 only 300, so the front one
// goes.
size_t AbsoluteEpgService::ProgramCache::TrimChunk(Chunk* chunk, tm::UtcTime begin, tm::UtcTime end, size_t bytes) {
    size_t freed = 0, dropped = 0;
    CastLinks& casts = chunk->Casts;
    while (freed < bytes && !casts.empty()) {
        const bool before = casts.front()->EndTime <= begin;
        const bool after = casts.back()->BeginTime >= end;
        if (!before && !after) break;
        const bool front = before && (!after || begin - casts.front()->BeginTime >= casts.back()->EndTime - end);
        const tm::shared_ptr<Cast> cast = front ? casts.front() : casts.back();
        if (front) {
            casts.pop_front();
            // The span shrinks with the casts, or CheckRange would go on reporting the dropped
            // part as held.
            chunk->Begin = std::max(chunk->Begin, cast->EndTime);
        } else {
            casts.pop_back();
            chunk->End = std::min(chunk->End, cast->BeginTime);
        }
        const size_t size = ApproximateBytes(*cast);
        freed += size;
        m_Bytes -= std::min(m_Bytes, size);
        ++dropped;
    }
    return dropped;
}

// True when one chunk covers the query time and holds at least count casts that end after it;
// resume is then left alone. Otherwise resume says where to ask next: with time 100, count 3 and
// two such casts held, the last ending at 220, it is 220. A time in no chunk gives the time
// itself.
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

// The mirror of CheckForward: counts casts that begin by the time, one beginning exactly then
// included, and puts resume at the earliest begin held, or at the chunk's Begin when none
// qualifies.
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

// Looks at the chunk's span alone, so a known but empty stretch counts as held. A range split over
// two chunks does not, as there is a gap between them.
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

// Gives casts that overlap the range: for 100 to 200, one from 90 to 110 is in and one that begins
// at 200 is out. Only the first chunk that ends after begin is read, so casts behind a gap are
// left out.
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
    // Begin counts and end does not, so at the moment one cast passes to the next the later one is
    // found.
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
            for (const tm::shared_ptr<Cast>& cast : chunk.Casts) Forget(*cast);
            node = m_Chunks.erase(node);
            continue;
        }
        if (chunk.Begin <= limit) {
            chunk.Casts.remove_if([&](const tm::shared_ptr<Cast>& cast) {
                if (cast->BeginTime > limit) return false;
                Forget(*cast);
                return true;
            });
            // With a limit of 1000 and casts from 900 to 1100 and from 1100 to 1300, the first is
            // removed and Begin becomes 1100, so the span no longer claims what is gone.
            chunk.Begin = chunk.Casts.empty() ? limit : chunk.Casts.front()->BeginTime;
        }
        ++node;
    }
}

}  // namespace mirel::orb
