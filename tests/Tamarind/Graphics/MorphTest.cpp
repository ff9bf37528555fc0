/*
 * Tests two ways to animate a mesh through key shapes spread evenly over a duration. Morph shows
 * the vertex buffer of the nearest shape; MorphBlender gives the neighbouring buffer and a factor
 * for blending towards it. Both read time and weight from m_AnimaControl, put the result in an out
 * parameter and return the weight, where 0 means that nothing was given. Morph must be started
 * with a service provider to get its renderer, while the blender works from an assigned Morph.
 */
#include "Core/ServiceProvider.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/Morph.h"
#include "Graphics/Renderer.h"
#include "TestSupport/HeadlessGL.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace mirel::tm {
namespace {

class RendererServices final : public IServiceProvider {
public:
    void* GetService(const TypeDesc* type) override { return type == TypeOf<Renderer*>() ? renderer : nullptr; }
    Renderer* renderer = nullptr;
};

// Fills the buffer with one byte value; size 0 gives an empty CPU-side buffer, which Morph treats
// as a case of its own.
shared_ptr<VertexBuffer> CpuBuffer(uint8_t fill, int32_t size = 12) {
    shared_ptr<AbsoluteVertexBuffer> buffer(new AbsoluteVertexBuffer(size));
    std::fill(buffer->m_Buffer.begin(), buffer->m_Buffer.end(), fill);
    return buffer;
}

// Three key shapes over two seconds, each an already converted (non CPU-side) buffer.
struct MorphOfThree {
    explicit MorphOfThree(Renderer& renderer) {
        for (int k = 0; k < 3; ++k) morph->VertexBuffers.push_back(renderer.CreateVertexBuffer(12, 0));
        morph->Duration = 2.0f;
        morph->m_AnimaControl = AnimaControl::Create();
        // The renderer has to be in place before Start, which asks the provider for it.
        services.renderer = &renderer;
        morph->Start(&services);
    }
    RendererServices services;
    shared_ptr<Morph> morph{new Morph()};
};

TEST(MorphTest, ShowsTheBufferOfTheTime) {
    HeadlessGL gl;
    MorphOfThree three(*gl.renderer);
    Morph& morph = *three.morph;
    // Three shapes over two seconds lie one second apart, and the nearest one wins: 0.49 is still
    // shape 0, 0.5 is already shape 1, 1.5 is shape 2. Times outside the range are clamped, so 7
    // gives the last shape and -1 the first.
    const struct {
        float time;
        size_t index;
    } rows[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.0f, 1}, {1.49f, 1}, {1.5f, 2}, {2.0f, 2}, {7.0f, 2}, {-1.0f, 0}};
    // Asked for float, Morph still answers with its buffer facet.
    auto* facet = static_cast<IAnimatedVariableProvider<shared_ptr<VertexBuffer>>*>(
        morph.QueryProvider(TypeOf<float>()));
    ASSERT_EQ(facet, static_cast<IAnimatedVariableProvider<shared_ptr<VertexBuffer>>*>(&morph));
    morph.m_AnimaControl->Weight = 0.75f;
    for (const auto& row : rows) {
        morph.m_AnimaControl->Time = row.time;
        shared_ptr<VertexBuffer> shown;
        EXPECT_EQ(facet->GetValue(shown), 0.75f) << row.time;
        EXPECT_EQ(shown, morph.VertexBuffers[row.index]) << row.time;
    }
    // One buffer: always that one.
    morph.VertexBuffers.resize(1);
    morph.m_AnimaControl->Time = 1.9f;
    shared_ptr<VertexBuffer> shown;
    EXPECT_EQ(morph.GetValue(shown), 0.75f);
    EXPECT_EQ(shown, morph.VertexBuffers[0]);
}

TEST(MorphTest, GivesNothingWithoutBuffersRendererOrContext) {
    HeadlessGL gl;
    MorphOfThree three(*gl.renderer);
    const shared_ptr<VertexBuffer> untouched = CpuBuffer(1);
    // Starts as a known buffer, so the checks can tell an output left alone from one set to null.
    shared_ptr<VertexBuffer> out = untouched;

    Morph unstarted;
    // Has shapes but no renderer, as Start was not called; the next object is started but has no
    // shapes.
    unstarted.VertexBuffers = three.morph->VertexBuffers;
    EXPECT_EQ(unstarted.GetValue(out), 0.0f);
    EXPECT_EQ(out, untouched);

    Morph empty;
    empty.Start(&three.services);
    EXPECT_EQ(empty.GetValue(out), 0.0f);
    EXPECT_EQ(out, untouched);

    gl.renderer->SetRenderContext(nullptr);
    EXPECT_EQ(three.morph->GetValue(out), 0.0f);
    EXPECT_EQ(out, untouched);
    gl.renderer->SetRenderContext(gl.context);
    // Once the context is back the same morph works again without a new Start. The weight of 1 is
    // what a new control has, as nothing here sets it.
    EXPECT_EQ(three.morph->GetValue(out), 1.0f);
    EXPECT_EQ(out, three.morph->VertexBuffers[0]);
}

TEST(MorphTest, ConvertsACpuSideShapeOnceAndClonesShareTheBuffers) {
    HeadlessGL gl;
    MorphOfThree three(*gl.renderer);
    Morph& morph = *three.morph;
    // 24 bytes, unlike the 12 of the other shapes, so the size check shows that the converted
    // buffer came from this one.
    const shared_ptr<VertexBuffer> cpu = CpuBuffer(7, 24);
    const shared_ptr<VertexBuffer> empty = CpuBuffer(0, 0);
    morph.VertexBuffers[1] = cpu;
    morph.VertexBuffers[2] = empty;

    // Cloned before the first GetValue, while the list still holds the CPU-side shape. Renderer
    // and control are shared, the list is copied.
    auto clone = dynamic_pointer_cast<Morph>(morph.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, three.morph);
    EXPECT_EQ(clone->VertexBuffers, morph.VertexBuffers);
    EXPECT_EQ(clone->m_Renderer, morph.m_Renderer);
    EXPECT_EQ(clone->Duration, 2.0f);
    EXPECT_EQ(clone->m_AnimaControl, morph.m_AnimaControl);

    morph.m_AnimaControl->Time = 1.0f;
    shared_ptr<VertexBuffer> shown;
    EXPECT_EQ(morph.GetValue(shown), 1.0f);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, cpu);
    EXPECT_EQ(shown->AsAbsolute(), nullptr);
    EXPECT_EQ(shown->GetSize(), 24);
    // The converted buffer replaces the CPU-side one in the list, so the next call finds it there
    // and does not convert again.
    EXPECT_EQ(morph.VertexBuffers[1], shown);
    shared_ptr<VertexBuffer> again;
    morph.GetValue(again);
    EXPECT_EQ(again, shown);
    // The clone's list is its own: it still holds the CPU-side shape.
    EXPECT_EQ(clone->VertexBuffers[1], cpu);

    // An empty CPU-side shape is shown as it is.
    morph.m_AnimaControl->Time = 2.0f;
    EXPECT_EQ(morph.GetValue(shown), 1.0f);
    EXPECT_EQ(shown, empty);
}

// Three key shapes of the blender's morph, CPU-side (the blender converts nothing).
struct BlenderOfThree {
    BlenderOfThree() {
        for (uint8_t k = 0; k < 3; ++k) morph->VertexBuffers.push_back(CpuBuffer(k));
        morph->Duration = 2.0f;
        // The morph is not started: the blender reads its shapes and duration and needs no
        // renderer.
        blender->m_Morph = morph;
        blender->m_AnimaControl = AnimaControl::Create();
    }
    shared_ptr<Morph> morph{new Morph()};
    shared_ptr<MorphBlender> blender{new MorphBlender()};
};

TEST(MorphBlenderTest, BlendsTowardsTheNeighbouringShape) {
    BlenderOfThree three;
    MorphBlender& blender = *three.blender;
    const auto& shapes = three.morph->VertexBuffers;
    auto* factorFacet = dynamic_cast<IAnimatedVariableProvider<float>*>(blender.QueryProvider(TypeOf<float>()));
    auto* bufferFacet = dynamic_cast<IAnimatedVariableProvider<shared_ptr<VertexBuffer>>*>(
        blender.QueryProvider(TypeOf<shared_ptr<VertexBuffer>>()));
    ASSERT_NE(factorFacet, nullptr);
    ASSERT_NE(bufferFacet, nullptr);
    // Float selects the factor; a type the blender does not know gets the buffer facet.
    EXPECT_EQ(blender.QueryProvider(TypeOf<int32_t>()), bufferFacet);
    // The factor is the distance to the nearest shape, and the buffer is the neighbour on the
    // other side of the time. At 0.75 the nearest is shape 1, so the result is shape 0 with 0.25;
    // at 1.25 it is shape 2 with 0.25.
    const struct {
        float time;
        float factor;
        size_t buffer;
    } rows[] = {
        {0.25f, 0.25f, 1}, {0.75f, 0.25f, 0}, {0.0f, 0.0f, 1},  {1.25f, 0.25f, 2},
        {1.75f, 0.25f, 1},
        // The very end of the range: the neighbour would be past the last shape.
        {2.0f, 0.0f, 2},
    };
    blender.m_AnimaControl->Weight = 0.5f;
    for (const auto& row : rows) {
        blender.m_AnimaControl->Time = row.time;
        float factor = -1.0f;
        shared_ptr<VertexBuffer> buffer;
        EXPECT_EQ(factorFacet->GetValue(factor), 0.5f) << row.time;
        EXPECT_FLOAT_EQ(factor, row.factor) << row.time;
        EXPECT_EQ(bufferFacet->GetValue(buffer), 0.5f) << row.time;
        EXPECT_EQ(buffer, shapes[row.buffer]) << row.time;
    }
}

TEST(MorphBlenderTest, OneShapeNoShapesAndClones) {
    BlenderOfThree three;
    MorphBlender& blender = *three.blender;
    blender.m_AnimaControl->Weight = 0.5f;
    float factor = -1.0f;
    shared_ptr<VertexBuffer> buffer;

    three.morph->VertexBuffers.resize(1);
    // With a single shape both calls return 1, not the control's 0.5, and the factor is 1 as well.
    EXPECT_EQ(blender.GetValue(factor), 1.0f);
    EXPECT_EQ(factor, 1.0f);
    EXPECT_EQ(blender.GetValue(buffer), 1.0f);
    EXPECT_EQ(buffer, three.morph->VertexBuffers[0]);

    three.morph->VertexBuffers.clear();
    factor = -1.0f;
    EXPECT_EQ(blender.GetValue(factor), 0.0f);
    EXPECT_EQ(blender.GetValue(buffer), 0.0f);
    MorphBlender noMorph;
    EXPECT_EQ(noMorph.GetValue(factor), 0.0f);
    EXPECT_EQ(factor, -1.0f);

    auto clone = dynamic_pointer_cast<MorphBlender>(blender.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, three.blender);
    // The clone refers to the same Morph, so a change to its shapes reaches both blenders.
    EXPECT_EQ(clone->m_Morph, three.morph);
}

}  // namespace
}  // namespace mirel::tm
