// The particle system's ring over CPU-side buffers (the recording renderer):
// the storage it builds, generation, the start size, deaths, emission at the
// ring's edges, the refused empty ring, random colours, death listeners and
// the capped step rate.

#include "Core/Random.h"
#include "Engine/Scene/Particles.h"
#include "Graphics/PictureChanges.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ParticleKit.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/RendererServices.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using tm::shared_ptr;
using particle_kit::Emitter;
namespace ps = tm::ps_strategy;

// Records what a listener is asked to emit.
class RecordingEmitter final : public tm::IParticleEmitor {
public:
    void EmitAt(uint32_t count, tm::TVec3<float> position) override {
        calls.push_back(std::to_string(count) + "@" + std::to_string(int(position.x)));
    }
    void Emit(uint32_t count) override { calls.push_back(std::to_string(count)); }
    std::vector<std::string> calls;
};

class ParticlesTest : public ::testing::Test {
protected:
    // An emitter of `size` records that starts with `initial` particles and generates none.
    shared_ptr<Emitter> Make(uint32_t size, uint32_t initial, float maxTime = 1.0f) {
        shared_ptr<Emitter> emitter(new Emitter());
        emitter->m_Manager.BufferSize = size;
        emitter->m_Live.InitialNumberOfParticles = initial;
        emitter->m_Live.MaxTime = maxTime;
        emitter->m_Generator.ParticlesPerSecond = 0.0f;
        emitter->Start(&services);
        return emitter;
    }
    static void Step(Emitter& emitter, float dt) {
        tm::PredrawParams frame;
        frame.TimeStep = dt;
        EXPECT_TRUE(emitter.Update(frame));
    }
    static std::pair<uint32_t, uint32_t> Ring(Emitter& emitter) {
        return {emitter.m_Manager.GetFirst(), emitter.m_Manager.GetLast()};
    }
    template <class Record>
    static std::vector<Record> Records(Emitter& emitter, int32_t stream) {
        tm::VertexBuffer& buffer = *emitter.m_Manager.m_Mesh->m_Streams[size_t(stream)]->m_Buffer;
        std::vector<Record> records(size_t(buffer.GetSize()) / sizeof(Record));
        std::memcpy(records.data(), buffer.Lock(0, buffer.GetSize(), 1), records.size() * sizeof(Record));
        buffer.Unlock();
        return records;
    }
    static std::vector<float> Ages(Emitter& emitter) {
        std::vector<float> ages;
        for (const auto& record : Records<tm::ParticlePVSCT::DynamicPart>(emitter, 1)) ages.push_back(record.Age);
        return ages;
    }

    shared_ptr<RecordingRenderer> renderer{new RecordingRenderer()};
    RendererServices services{renderer.get()};
};

TEST_F(ParticlesTest, StartBuildsTwoStreamsOfPointsWithTheFiveElementDeclaration) {
    shared_ptr<Emitter> emitter = Make(10, 0);
    const tm::Mesh& mesh = *emitter->m_Manager.m_Mesh;
    EXPECT_EQ(mesh.m_PrimitiveType, 1);
    ASSERT_EQ(mesh.m_Streams.size(), 2u);
    EXPECT_EQ(mesh.m_Streams[0]->m_SoV, 32);
    EXPECT_EQ(mesh.m_Streams[1]->m_SoV, 4);
    tm::VertexElements elements;
    mesh.m_VertexDeclaration->GetElements(elements);
    EXPECT_EQ(elements, (tm::VertexElements{{0, 0, 2, 0, 0}, {0, 12, 2, 3, 1}, {0, 24, 0, 4, 2}, {0, 28, 4, 10, 3},
                                           {1, 0, 0, 1, 4}}));
    // Stream 0 static, stream 1 dynamic, each BufferSize records.
    std::vector<std::string> buffers;
    for (const auto& call : renderer->Calls())
        if (call.Name == "CreateVertexBuffer") buffers.push_back(call.Text);
    EXPECT_EQ(buffers, (std::vector<std::string>{"320 0", "40 1"}));
    EXPECT_EQ(emitter->GetSubScene().get(), emitter->m_Manager.m_Appearance.get());
    EXPECT_EQ(emitter->m_Manager.m_Appearance->m_Geo.get(), &mesh);
}

TEST_F(ParticlesTest, TwoParticlesASecondAtThreeTenthsEmitOnEveryOtherFrame) {
    shared_ptr<Emitter> emitter = Make(16, 0, 100.0f);
    emitter->m_Generator.ParticlesPerSecond = 2.0f;
    std::vector<uint32_t> emitted;
    for (int frame = 0; frame < 4; ++frame) {
        const uint32_t before = emitter->m_Manager.GetLast();
        Step(*emitter, 0.3f);
        emitted.push_back(emitter->m_Manager.GetLast() - before);
    }
    EXPECT_EQ(emitted, (std::vector<uint32_t>{0, 1, 0, 1}));  // the totals pass 1 and 2 on frames 2 and 4
    emitter->Reset();  // the running time starts again
    EXPECT_EQ(emitter->m_Generator.m_Time, 0.0f);
}

TEST_F(ParticlesTest, TheRingStartsWithTheLifeStrategysCountCappedByItsSize) {
    const struct {
        uint32_t timeLive, generator, expected;
    } rows[] = {{3, 0, 3}, {20, 0, 8}, {0, 5, 0}, {8, 0, 8}};
    for (const auto& row : rows) {
        shared_ptr<Emitter> emitter(new Emitter());
        emitter->m_Manager.BufferSize = 8;
        emitter->m_Live.InitialNumberOfParticles = row.timeLive;
        emitter->m_Generator.InitialNumberOfParticles = row.generator;
        emitter->Start(&services);
        EXPECT_EQ(Ring(*emitter), std::make_pair(0u, row.expected)) << row.timeLive << " " << row.generator;
    }
}

TEST_F(ParticlesTest, ParticlesResetTogetherDieTogether) {
    shared_ptr<Emitter> emitter = Make(8, 3);
    Step(*emitter, 0.5f);
    EXPECT_EQ(Ring(*emitter), std::make_pair(0u, 3u));
    EXPECT_EQ(Ages(*emitter)[2], 0.5f);
    Step(*emitter, 0.5f);
    EXPECT_EQ(Ring(*emitter), std::make_pair(3u, 3u));  // three steps of First: empty

    // A full ring empties too: First stops at Last instead of wrapping to 0,
    // which would read as full again.
    shared_ptr<Emitter> full = Make(8, 8);
    Step(*full, 1.0f);
    EXPECT_EQ(Ring(*full), std::make_pair(8u, 8u));
    Step(*full, 1.0f);
    EXPECT_EQ(Ring(*full), std::make_pair(8u, 8u));
    full->Emit(2);  // records 0 and 1 are the live ones; the next death is record 0's
    EXPECT_EQ(Ring(*full), std::make_pair(8u, 2u));
    EXPECT_EQ(Ages(*full)[0], 0.0f);
    Step(*full, 0.6f);
    EXPECT_EQ(Ages(*full)[1], 0.6f);
    EXPECT_EQ(Ages(*full)[2], 1.0f);  // dead records age no more
    Step(*full, 0.6f);
    EXPECT_EQ(Ring(*full), std::make_pair(2u, 2u));
}

TEST_F(ParticlesTest, EmissionAtTheRingsEdges) {
    // Exactly the free room: Last meets First and the ring reads as empty, so
    // nothing is initialised.
    shared_ptr<Emitter> exact = Make(8, 3);
    exact->Emit(5);
    EXPECT_EQ(Ring(*exact), std::make_pair(0u, 0u));
    const auto records = Records<tm::ParticlePVSCT>(*exact, 0);
    EXPECT_EQ(records[2].Colour.A(), 255);
    EXPECT_EQ(records[3].Colour.value, 0u);
    // Past the end the range wraps: records 6, 7, 0 and 1.
    shared_ptr<Emitter> wrap = Make(8, 6);
    Step(*wrap, 0.25f);
    wrap->Emit(4);
    EXPECT_EQ(Ring(*wrap), std::make_pair(0u, 2u));
    EXPECT_EQ(Ages(*wrap), (std::vector<float>{0, 0, 0.25f, 0.25f, 0.25f, 0.25f, 0, 0}));
    // SparksNumber 0: every emission initialises the whole ring again.
    shared_ptr<Emitter> sparkless = Make(8, 3);
    sparkless->m_Emit.SparksNumber = 0;
    Step(*sparkless, 0.25f);
    sparkless->Emit(1);
    EXPECT_EQ(Ring(*sparkless), std::make_pair(0u, 3u));
    EXPECT_EQ(Ages(*sparkless), std::vector<float>(8, 0.0f));
    EXPECT_EQ(Records<tm::ParticlePVSCT>(*sparkless, 0)[7].Colour.A(), 255);
}

TEST_F(ParticlesTest, ZeroBufferSizeIsRefusedAtStartAndTheEmitterStaysEmpty) {
    LogCapture log;
    shared_ptr<Emitter> emitter(new Emitter());
    emitter->m_Live.InitialNumberOfParticles = 4;
    emitter->Start(&services);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"E: TParticles: BufferSize 0 refused, the emitter emits and draws nothing"}));
    EXPECT_FALSE(emitter->GetSubScene());
    Step(*emitter, 3.0f);
    emitter->Emit(5);
    emitter->EmitAt(1, {1, 2, 3});
    EXPECT_EQ(renderer->Count("CreateVertexBuffer"), 0u);
}

TEST_F(ParticlesTest, ColoursDrawBlueGreenRedBetweenTheLimitsWithOpaqueAlpha) {
    ps::InitRandomColor colours;
    tm::SeedRandomState(7);
    const float blue = tm::tm_private::NextUnitDraw();
    const float green = tm::tm_private::NextUnitDraw();
    const float red = tm::tm_private::NextUnitDraw();
    tm::SeedRandomState(7);
    EXPECT_EQ(colours.Draw().value, tm::Color::FromRGBA(uint8_t(red * 255), uint8_t(green * 255),
                                                        uint8_t(blue * 255), 255).value);
    // Defaults: every channel over 0..254, never 255.
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (int i = 0; i < 4000; ++i) {
        const tm::Color colour = colours.Draw();
        ASSERT_EQ(colour.A(), 255);
        const int channels[3] = {colour.R(), colour.G(), colour.B()};
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], channels[c]);
            high[c] = std::max(high[c], channels[c]);
        }
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(low[c], 3) << c;
        EXPECT_GE(high[c], 250) << c;
        EXPECT_LE(high[c], 254) << c;
    }
    // Equal limits give that colour; alpha is opaque whatever the limits say.
    colours.MinColor = colours.MaxColor = tm::Color(0x10402080u);
    EXPECT_EQ(colours.Draw().value, 0xFF402080u);
    // Sizes lie between the limits.
    ps::InitRandomSize sizes;
    tm::ParticlePVSCT particle;
    for (int i = 0; i < 100; ++i) {
        sizes.Init(particle);
        ASSERT_GE(particle.Size, 1.0f);
        ASSERT_LE(particle.Size, 10.0f);
    }
}

TEST_F(ParticlesTest, ListenersEmitWhereParticlesDieAndCopiesStartWithout) {
    shared_ptr<Emitter> emitter = Make(4, 2);
    RecordingEmitter listener;
    emitter->m_Live.AddListener(tm::weak_ptr<tm::IParticleEmitor>(&listener));
    Step(*emitter, 1.0f);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"1@0", "1@0"}));

    // A copy shares the storage until its own Start, without the listeners.
    tm::shared_ptr<tm::BaseSGElement> copy = emitter->Copy();
    auto& twin = static_cast<Emitter&>(*copy);
    EXPECT_EQ(twin.m_Manager.m_Mesh.get(), emitter->m_Manager.m_Mesh.get());
    EXPECT_TRUE(twin.m_Live.m_Listeners.empty());
    EXPECT_EQ(twin.m_Manager.BufferSize, 4u);
    twin.Start(&services);
    EXPECT_NE(twin.m_Manager.m_Mesh.get(), emitter->m_Manager.m_Mesh.get());
}

// The process-wide step rate, put back when the test ends.
class StepRate {
public:
    explicit StepRate(float rate) : m_Saved(tm::GetParticleStepRate()) { tm::SetParticleStepRate(rate); }
    ~StepRate() { tm::SetParticleStepRate(m_Saved); }

private:
    float m_Saved;
};

TEST(ParticleStepClockTest, StepsAtMostAtTheRateKeepingThePhase) {
    const struct {
        const char* what;
        float rate, frame;
        int frames, steps;
    } rows[] = {
        {"30 a second over 25 ms frames", 30.0f, 0.025f, 40, 30},
        {"20 a second over 25 ms frames", 20.0f, 0.025f, 40, 20},
        {"a rate above the frames' own", 60.0f, 0.025f, 40, 40},
        {"no cap", 0.0f, 0.025f, 40, 40},
        {"a negative rate is no cap", -5.0f, 0.025f, 40, 40},
        {"frames of 0 s", 30.0f, 0.0f, 40, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tm::tm_private::StepClock clock;
        int steps = 0;
        float stepped = 0.0f, elapsed = 0.0f;
        for (int i = 0; i < row.frames; ++i) {
            if (!clock.Due(row.frame, row.rate, elapsed)) continue;
            ++steps;
            stepped += elapsed;
        }
        EXPECT_NEAR(steps, row.steps, 1);  // the frames' sum rounds
        // Each step takes the time since the step before: none is lost but the last frames'.
        EXPECT_NEAR(stepped, row.steps ? row.frame * float(row.frames) : 0.0f, 0.0251f);
    }
    // After a stall of more than two intervals the next step is due one
    // interval from the late one, not at once again.
    tm::tm_private::StepClock clock;
    float elapsed = 0.0f;
    EXPECT_TRUE(clock.Due(0.2f, 30.0f, elapsed));
    EXPECT_FLOAT_EQ(elapsed, 0.2f);
    EXPECT_FALSE(clock.Due(0.025f, 30.0f, elapsed));
    EXPECT_TRUE(clock.Due(0.025f, 30.0f, elapsed));
    EXPECT_FLOAT_EQ(elapsed, 0.05f);
}

TEST_F(ParticlesTest, BetweenStepsAFrameChangesNothingAndTheNextStepTakesTheTimeBetween) {
    const StepRate rate(20.0f);  // a step every 0.05 s: on the second and fourth frame of 0.03 s
    shared_ptr<Emitter> emitter = Make(8, 3, 100.0f);
    emitter->m_Generator.ParticlesPerSecond = 20.0f;
    std::vector<uint32_t> lasts;
    std::vector<float> ages;
    for (int frame = 0; frame < 4; ++frame) {
        const uint32_t revision = tm::GetPictureRevision();
        Step(*emitter, 0.03f);
        lasts.push_back(emitter->m_Manager.GetLast());
        ages.push_back(Ages(*emitter)[0]);
        // A step asks for a frame; a frame between steps does not.
        EXPECT_EQ(tm::GetPictureRevision() != revision, frame % 2 == 1) << frame;
    }
    EXPECT_EQ(lasts, (std::vector<uint32_t>{3, 4, 4, 5}));  // one particle each 0.05 s
    const float expected[] = {0.0f, 0.06f, 0.06f, 0.12f};
    for (int frame = 0; frame < 4; ++frame) EXPECT_NEAR(ages[size_t(frame)], expected[frame], 1e-5f) << frame;
}

}  // namespace
}  // namespace mirel
