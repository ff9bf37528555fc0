/*
 * Checks which objects the scene graph registry makes for a name and a requested type.
 * RegisterGraphicsObjects fills in the rows of the graphics classes, and CreateSceneGraphObject
 * then answers a matching pair with a new object and a mismatch with null. The first test looks at
 * a single row before and after registration. The second tries every listed name under every
 * requested type. The registry is shared by the process and stays filled, so the order of calls
 * matters.
 */
#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/AnimatedGraphicsVariables.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/GraphicsObjects.h"
#include "Graphics/Label.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/RichText.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/KeyFrameTracks.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/SceneGraphObjects.h"
#include "SceneGraph/Transform.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// Order matters here: the first lookup must happen before anything in the process has called
// RegisterGraphicsObjects. If another test registers earlier in the same run, the expectation of
// null no longer holds.
TEST(GraphicsObjectsTest, TheAppearanceRowIsFilledByTheRegistrationCall) {
    // A row that is not yet filled answers like an unknown name, with null and not with a failure.
    // A forgotten registration call therefore shows up only as a missing object.
    EXPECT_EQ(CreateSceneGraphObject("Appearance", TypeOf<BaseSGElement>()), nullptr);
    RegisterGraphicsObjects();
    RegisterGraphicsObjects();  // again: nothing changes
    const shared_ptr<Referenced> object = CreateSceneGraphObject("Appearance", TypeOf<BaseSGElement>());
    auto* appearance = dynamic_cast<Appearance*>(object.get());
    ASSERT_NE(appearance, nullptr);
    // The caller gets the one and only reference, so dropping object frees the appearance.
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(appearance->m_Geo, nullptr);
    EXPECT_EQ(appearance->m_Material, nullptr);
    // The type must be the one in the row. Appearance is registered under BaseSGElement, and
    // asking for it as a Layout gives null.
    EXPECT_EQ(CreateSceneGraphObject("Appearance", TypeOf<Layout>()), nullptr);
}

}  // namespace
}  // namespace mirel::tm

namespace mirel::tm {
namespace {

// With every library's rows filled, each row of the registry is answered for
// its own requested type alone; the render surfaces for any type.
TEST(GraphicsObjectsTest, EveryRowIsAnsweredForItsOwnTypeOnly) {
    // Called here too, so that this test does not depend on the one above having run first.
    RegisterGraphicsObjects();
    const TypeDesc* element = TypeOf<BaseSGElement>();
    // Layout serves as a requested type of its own besides being a class that is made, which is
    // why the name "Layout" has two rows below.
    const TypeDesc* content = TypeOf<Layout>();
    const TypeDesc* track = TypeOf<IAnimaTrack>();
    const TypeDesc* variable = TypeOf<IAnimatedVariable>();
    const TypeDesc* parameter = TypeOf<SceneParameter>();
    // Holds every type used in the table plus null, which stands for a request without a type. A
    // new row with another requested type must have that type added here, or the row is tested
    // only for refusals and never for what it makes.
    const TypeDesc* requested[] = {element,        content,        TypeOf<VertexBuffer>(), TypeOf<IndexBuffer>(),
                                   TypeOf<VertexDeclaration>(), TypeOf<MaterialCore>(), TypeOf<Geo>(), track,
                                   variable,       parameter,      nullptr};
    // type is what has to be asked for, made is the class that must come back. The names alone can
    // mislead: "TrackRect" and "AnimatedRect" hold a box of int32_t, while "TrackBox2D" and
    // "AnimatedBox2D" hold one of float.
    const struct {
        const char* name;
        const TypeDesc* type;  // null: any type
        const TypeDesc* made;
    } rows[] = {
        {"Group", element, TypeOf<Group>()},
        {"Transform", element, TypeOf<Transform>()},
        {"Appearance", element, TypeOf<Appearance>()},
        {"Camera", element, TypeOf<Camera>()},
        {"Animator", element, TypeOf<Animator>()},
        {"Parametrizator", element, TypeOf<Parametrizator>()},
        {"BufferCleaner", element, TypeOf<BufferCleaner>()},
        {"RenderTarget", element, TypeOf<RenderTarget>()},
        {"Label", element, TypeOf<Label>()},
        {"RichText", element, TypeOf<RichText>()},
        {"Layout", element, TypeOf<Layout>()},
        {"Frame", element, TypeOf<Frame>()},
        {"Light", element, TypeOf<Light>()},
        {"Layout", content, TypeOf<Layout>()},
        {"AbsoluteVertexBuffer", TypeOf<VertexBuffer>(), TypeOf<AbsoluteVertexBuffer>()},
        {"AbsoluteIndexBuffer", TypeOf<IndexBuffer>(), TypeOf<AbsoluteIndexBuffer>()},
        {"AbsoluteVertexDeclaration", TypeOf<VertexDeclaration>(), TypeOf<AbsoluteVertexDeclaration>()},
        {"AbsoluteMaterialCore", TypeOf<MaterialCore>(), TypeOf<AbsoluteMaterialCore>()},
        {"Mesh", TypeOf<Geo>(), TypeOf<Mesh>()},
        {"Billboard", TypeOf<Geo>(), TypeOf<Billboard>()},
        {"TrackInt", track, TypeOf<AnimaTrack<int32_t>>()},
        {"TrackUint", track, TypeOf<AnimaTrack<uint32_t>>()},
        {"TrackReal", track, TypeOf<AnimaTrack<float>>()},
        {"TrackVec2", track, TypeOf<AnimaTrack<TVec2<float>>>()},
        {"TrackVec3", track, TypeOf<AnimaTrack<TVec3<float>>>()},
        {"TrackVec4", track, TypeOf<AnimaTrack<TVec4<float>>>()},
        {"TrackColor", track, TypeOf<AnimaTrack<Color>>()},
        {"TrackQuat", track, TypeOf<AnimaTrack<TQuat<float>>>()},
        {"TrackScale", track, TypeOf<AnimaTrack<TScale<float>>>()},
        {"TrackMat4", track, TypeOf<AnimaTrack<TMatrix4<float>>>()},
        {"TrackBox2D", track, TypeOf<AnimaTrack<TBox2D<float>>>()},
        {"TrackRect", track, TypeOf<AnimaTrack<TBox2D<int32_t>>>()},
        {"TrackBox3D", track, TypeOf<AnimaTrack<TBox3D<float>>>()},
        {"TrackString", track, TypeOf<AnimaTrack<CString>>()},
        {"TrackStringA", track, TypeOf<AnimaTrack<CStringA>>()},
        {"TrackVolumeBox", track, TypeOf<AnimaTrack<VolumeBox>>()},
        {"AnimatedInt", variable, TypeOf<TAnimatedVariable<int32_t>>()},
        {"AnimatedUint", variable, TypeOf<TAnimatedVariable<uint32_t>>()},
        {"AnimatedReal", variable, TypeOf<TAnimatedVariable<float>>()},
        {"AnimatedVec2", variable, TypeOf<TAnimatedVariable<TVec2<float>>>()},
        {"AnimatedVec3", variable, TypeOf<TAnimatedVariable<TVec3<float>>>()},
        {"AnimatedVec4", variable, TypeOf<TAnimatedVariable<TVec4<float>>>()},
        {"AnimatedColor", variable, TypeOf<TAnimatedVariable<Color>>()},
        {"AnimatedQuat", variable, TypeOf<TAnimatedVariable<TQuat<float>>>()},
        {"AnimatedScale", variable, TypeOf<TAnimatedVariable<TScale<float>>>()},
        {"AnimatedMatrix4", variable, TypeOf<TAnimatedVariable<TMatrix4<float>>>()},
        {"AnimatedVariableDirectMatrix4", variable, TypeOf<AnimatedVariableDirectMatrix4>()},
        {"AnimatedString", variable, TypeOf<TAnimatedVariable<CString>>()},
        {"AnimatedStringA", variable, TypeOf<TAnimatedVariable<CStringA>>()},
        {"AnimatedTexture", variable, TypeOf<TAnimatedVariable<shared_ptr<Texture>>>()},
        {"AnimatedTexture2D", variable, TypeOf<TAnimatedVariable<shared_ptr<Texture2D>>>()},
        {"AnimatedBox2D", variable, TypeOf<TAnimatedVariable<TBox2D<float>>>()},
        {"AnimatedBox3D", variable, TypeOf<TAnimatedVariable<TBox3D<float>>>()},
        {"AnimatedRect", variable, TypeOf<TAnimatedVariable<TBox2D<int32_t>>>()},
        {"AnimatedVertexBuffer", variable, TypeOf<TAnimatedVariable<shared_ptr<VertexBuffer>>>()},
        {"AnimatedVolumeBox", variable, TypeOf<TAnimatedVariable<VolumeBox>>()},
        {"Stencil", parameter, TypeOf<graphic_parameters::Stencil>()},
        {"CullFace", parameter, TypeOf<graphic_parameters::CullFace>()},
        {"DepthTest", parameter, TypeOf<graphic_parameters::DepthTest>()},
        {"PrimitiveSize", parameter, TypeOf<graphic_parameters::PrimitiveSize>()},
        {"Scissor", parameter, TypeOf<graphic_parameters::Scissor>()},
        {"Viewport", parameter, TypeOf<graphic_parameters::Viewport>()},
        {"MaterialMode", parameter, TypeOf<graphic_parameters::MaterialMode>()},
        {"SortingOrder", parameter, TypeOf<graphic_parameters::SortingOrder>()},
        {"AbsoluteRenderSurface", nullptr, TypeOf<AbsoluteRenderSurface>()},
        {"EmptyRenderSurface", nullptr, TypeOf<EmptyRenderSurface>()},
    };
    // Every row is tried under every requested type, so a row that answers too widely is found as
    // well as one that does not answer. "Group" must be made under element and refused under the
    // other ten entries, null included.
    for (const auto& row : rows) {
        for (const TypeDesc* type : requested) {
            const shared_ptr<Referenced> object = CreateSceneGraphObject(row.name, type);
            SCOPED_TRACE(testing::Message() << row.name << " under " << (type ? type->name : "no type"));
            // Rows with a null type skip this block and go on to the creation checks under each
            // request, even the one without a type. For the others a different type must give
            // null.
            if (row.type && type != row.type) {
                // "Layout" is also a frame's content; every other name has one row.
                const bool otherRow = std::string(row.name) == "Layout" && (type == element || type == content);
                // The "Layout" row for element also meets the content type, where an object is
                // rightly made by the other row. That pair is passed over here and checked when
                // the loop reaches its own row; under a track type, for example, "Layout" must
                // still give null.
                if (!otherRow) {
                    EXPECT_EQ(object, nullptr);
                }
                continue;
            }
            // Stops the test at the first missing object, as the lines below would use a null
            // pointer. The trace names the row and the type that failed.
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->GetRefCount(), 1);
            auto* serializable = dynamic_cast<ISerializable*>(object.get());
            ASSERT_NE(serializable, nullptr);
            // Type descriptions are compared by address, so the concrete class must match exactly.
            // A matrix variable made in place of AnimatedVariableDirectMatrix4 would fail here
            // although both are requested as IAnimatedVariable.
            EXPECT_EQ(serializable->GetType(), row.made);
        }
    }
    // The tracks of the engine's own list are not the registry's.
    for (const char* name : {"TimerTrack", "IntervalTrack", "FrameScrollTrack", "MemberValueTrack", "DataProviderTrack"})
        EXPECT_EQ(CreateSceneGraphObject(name, track), nullptr) << name;
}

}  // namespace
}  // namespace mirel::tm
