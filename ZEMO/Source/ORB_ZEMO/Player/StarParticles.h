#pragma once
// zemo::StarParticles: the field of twinkling stars a skin places by naming
// the class "StarParticles": small coloured points that appear on a sphere
// around InitPos, age and vanish. The element is the framework's particle
// system with the star's initialisation, zemo::InitStarPos:
//
//     <StarParticles><Manager BufferSize="200" Material="stars.mat"/>
//                    <Generator ParticlesPerSecond="20"/><TimeLive MaxTime="8"/></StarParticles>
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Engine/Scene/Particles.h"

namespace mirel::tm {
class IServiceProvider;
}  // namespace mirel::tm

namespace mirel::zemo {

// Position and direction of a new star: a random unit direction outside the
// polar caps (|z| below 0.6), the position InitRadius along it from InitPos.
class InitStarPos {
public:
    // "InitPos", "InitRadius".
    void Serialize(tm::ISerializator& serializator);
    template <class P>
    void Init(P& particle) const {
        particle.Direction = DrawDirection();
        particle.Position = InitPos + particle.Direction * InitRadius;
    }
    static tm::TVec3<float> DrawDirection();

    tm::TVec3<float> InitPos;
    float InitRadius = 1.0f;
};
TM_TYPE_NAME("class zemo::InitStarPos", InitStarPos)

using StarParticles = tm::TParticlesComplexStorage2<
    tm::ps_strategy::BufferedMesh2StreamParticleManager<tm::ParticlePVSCT, tm::ParticlePVSCT::DynamicPart>,
    tm::ps_strategy::PeriodicGenerator,
    tm::ps_strategy::Compose4<tm::ps_strategy::InitRandomColor, tm::ps_strategy::InitRandomSize, InitStarPos,
                              tm::ps_strategy::Null>,
    tm::ps_strategy::InitDefaultTime, tm::ps_strategy::UpdateTime, tm::LimitTimeAndNotificationLiveStrategy,
    tm::DefaultEmitStrategy>;

// A new star element for the class name "StarParticles" exactly; null for any other name.
tm::shared_ptr<tm::Referenced> CreateStarParticles(const tm::TDesC8& className, tm::IServiceProvider* services);

}  // namespace mirel::zemo
