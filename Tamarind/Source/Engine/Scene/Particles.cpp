/*
 * Supplies the support code of the particle system: the vertex layout, a global step rate, ring
 * buffer ranges, a step clock and the emission strategies. Ring positions are turned into at most
 * two contiguous runs of slots. The clock gathers frame times until a step is due and then hands
 * out the time gathered. The strategies load their settings through Serialize, and the generator
 * and color strategies use them to work out how many particles to emit and in which color.
 */
#include "Engine/Scene/Particles.h"

#include "Core/Logger.h"
#include "Core/Random.h"

#include <atomic>
#include <cmath>

namespace mirel::tm {

const VertexElements& ParticlePVSCT::Elements() {
    static const VertexElements elements = {
        {0, 0, VET_FLOAT3, VEU_POSITION, 0}, {0, 12, VET_FLOAT3, VEU_NORMAL, 1},
        {0, 24, VET_FLOAT1, VEU_PSIZE, 2},   {0, 28, VET_COLOR, VEU_COLOR, 3},
        {1, 0, VET_FLOAT1, VEU_BLENDWEIGHT, 4},
    };
    return elements;
}

namespace {

// Atomic, so the rate can be set on one thread while another reads it.
std::atomic<float> g_ParticleStepRate{kDefaultParticleStepRate};

}  // namespace

void SetParticleStepRate(float stepsPerSecond) noexcept { g_ParticleStepRate.store(stepsPerSecond); }

float GetParticleStepRate() noexcept { return g_ParticleStepRate.load(); }

namespace tm_private {

namespace {

void AddPiece(RingPieces& pieces, uint32_t begin, uint32_t end) {
    // Empty runs are dropped, so a range that ends exactly at the ring's end gives one piece
    // instead of two.
    if (begin >= end) return;
    pieces.begin[pieces.count] = begin;
    pieces.end[pieces.count] = end;
    ++pieces.count;
}

}  // namespace

RingPieces LiveRange(uint32_t first, uint32_t last, uint32_t size) {
    // Equal positions mean an empty ring here but a full one in InitRange. With first and last 3
    // and size 8, this gives no pieces, while InitRange gives 3 to 8 and 0 to 3.
    return first == last ? RingPieces() : InitRange(first, last, size);
}

// Ends are exclusive. With first 6, last 2 and size 8 the range wraps into 6 to 8 and 0 to 2.
RingPieces InitRange(uint32_t first, uint32_t last, uint32_t size) {
    RingPieces pieces;
    if (first < last) {
        AddPiece(pieces, first, last);
    } else {
        AddPiece(pieces, first, size);
        AddPiece(pieces, 0, last);
    }
    return pieces;
}

float NextUnitDraw() {
    // The float product rounds the largest words up to 1: keep the draw below it.
    static const float kBelowOne = std::nextafter(1.0f, 0.0f);
    return std::min(RandomWordToUnit(NextRandomWord(GetRandomState())), kBelowOne);
}

void LogEmptyRing() { TMLOG(LogError, "TParticles: BufferSize 0 refused, the emitter emits and draws nothing"); }

// Allows at most one step a call. At rate 10 (interval 0.1), frames of 0.06 give false, then true
// with elapsed 0.12 and a phase of 0.02 carried over. After a frame of 0.5 the surplus phase is
// dropped, yet elapsed still reports the full time. A rate of 0 or less makes the interval 0, so
// each frame of non-negative length is due.
bool StepClock::Due(float frameStep, float rate, float& elapsed) noexcept {
    m_Pending += frameStep;
    m_Phase += frameStep;
    const float interval = rate > 0.0f ? 1.0f / rate : 0.0f;
    if (m_Phase < interval) return false;
    m_Phase -= interval;
    if (m_Phase >= interval) m_Phase = 0.0f;
    elapsed = m_Pending;
    m_Pending = 0.0f;
    return true;
}

}  // namespace tm_private

namespace ps_strategy {

void PeriodicGenerator::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("ParticlesPerSecond", ParticlesPerSecond, MemberFlags::Attribute));
    serializator.Process(MakeMember("ParticleTimeLive", ParticleTimeLive, MemberFlags::Attribute));
    serializator.Process(MakeMember("InitialNumberOfParticles", InitialNumberOfParticles, MemberFlags::Attribute));
}

int64_t PeriodicGenerator::Generate(float dt) {
    const float old = m_Time;
    m_Time = old + dt;
    // Subtracting truncated totals carries fractions over to later frames. At 10 particles a
    // second and steps of 0.25 from time 0, the totals 2.5 and 5 give 2 and then 3 particles.
    return int64_t(std::trunc(m_Time * ParticlesPerSecond)) - int64_t(std::trunc(ParticlesPerSecond * old));
}

void InitRandomColor::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("MinColor", MinColor, MemberFlags::Attribute));
    serializator.Process(MakeMember("MaxColor", MaxColor, MemberFlags::Attribute));
}

Color InitRandomColor::Draw() const {
    const auto channel = [this](int shift) {
        const float low = float((MinColor.value >> shift) & 0xFFu) / 255.0f;
        const float high = float((MaxColor.value >> shift) & 0xFFu) / 255.0f;
        return low + (high - low) * tm_private::NextUnitDraw();
    };
    const auto byte = [](float value) { return uint32_t(int32_t(value * 255.0f)) & 0xFFu; };
    // Separate statements fix the order of the random draws; inside one expression the order would
    // be unspecified. Alpha is set to 255 whatever MinColor and MaxColor hold.
    const float blue = channel(16);
    const float green = channel(8);
    const float red = channel(0);
    return Color(byte(red) | byte(green) << 8 | byte(blue) << 16 | 0xFF000000u);
}

void InitRandomSize::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("MinSize", MinSize, MemberFlags::Attribute));
    serializator.Process(MakeMember("MaxSize", MaxSize, MemberFlags::Attribute));
}

}  // namespace ps_strategy

void LimitTimeAndNotificationLiveStrategy::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("MaxTime", MaxTime, MemberFlags::Attribute));
    serializator.Process(MakeMember("InitialNumberOfParticles", InitialNumberOfParticles, MemberFlags::Attribute));
}

void DefaultEmitStrategy::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("SparksNumber", SparksNumber, MemberFlags::Attribute));
}

}  // namespace mirel::tm
