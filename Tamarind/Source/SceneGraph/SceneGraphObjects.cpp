/*
 * Creates scene objects from a class name and the type the caller asks for. One static table holds
 * the rows, and CreateSceneGraphObject returns a new object from the first row that has a creator,
 * the right name and a matching type. Rows for classes of higher libraries start without a
 * creator, and SetSceneGraphObjectCreator fills them in at run time. Such a registration has to
 * come before the first lookup of its name, since until then the lookup yields null.
 * SGObjectsFactory passes its requests to the same table.
 */
#include "SceneGraph/SceneGraphObjects.h"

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
#include "SceneGraph/Transform.h"

#include <cstring>

namespace mirel::tm {

namespace {

// Gives every class the same creator signature, so that one table can hold them all. T needs a
// default constructor and Referenced as a base.
template <class T>
shared_ptr<Referenced> Make() {
    return shared_ptr<Referenced>(new T());
}

// One row: the requested type it answers (null: every type), the class name
// and the creator (null until a higher library fills it in). A requested type
// that lives in a higher library is named by its type name instead; its
// record is taken when that library fills the row.
struct Row {
    // Kept as a function instead of its result, so that building the table calls no TypeOf; the
    // type record is fetched when a row is compared.
    const TypeDesc* (*requestedType)();
    TDesC8 name;
    // Doubles as the mark of an available row: a lookup skips the row while this is null.
    SceneGraphObjectCreator create;
    // Set only in rows whose requestedType is null. It separates a row that waits for one
    // particular type from a row that answers every type, as both have a null requestedType.
    const char* higherTypeName = nullptr;
    // Null until SetSceneGraphObjectCreator stores the record it was called with; Answers compares
    // against this pointer, not against the name.
    const TypeDesc* higherType = nullptr;
};

// The tables in their order of search; within a table the first matching name wins.
Row g_Rows[] = {
    // 1. Any element member.
    {&TypeOf<BaseSGElement>, "Group", &Make<Group>},
    {&TypeOf<BaseSGElement>, "Transform", &Make<Transform>},
    {&TypeOf<BaseSGElement>, "Appearance", nullptr},  // Graphics
    {&TypeOf<BaseSGElement>, "Camera", &Make<Camera>},
    {&TypeOf<BaseSGElement>, "Animator", &Make<Animator>},
    {&TypeOf<BaseSGElement>, "Parametrizator", &Make<Parametrizator>},
    {&TypeOf<BaseSGElement>, "BufferCleaner", &Make<BufferCleaner>},
    {&TypeOf<BaseSGElement>, "RenderTarget", nullptr},  // Graphics
    {&TypeOf<BaseSGElement>, "Label", nullptr},     // Graphics
    {&TypeOf<BaseSGElement>, "RichText", nullptr},  // Graphics
    {&TypeOf<BaseSGElement>, "Layout", &Make<Layout>},
    {&TypeOf<BaseSGElement>, "Frame", &Make<Frame>},
    {&TypeOf<BaseSGElement>, "Light", &Make<Light>},
    // 2. The content of a frame.
    {&TypeOf<Layout>, "Layout", &Make<Layout>},
    // 3. Geometry and material types (Graphics).
    {nullptr, "AbsoluteVertexBuffer", nullptr, "class tm::VertexBuffer"},
    {nullptr, "AbsoluteIndexBuffer", nullptr, "class tm::IndexBuffer"},
    {nullptr, "AbsoluteVertexDeclaration", nullptr, "class tm::VertexDeclaration"},
    {nullptr, "AbsoluteMaterialCore", nullptr, "class tm::MaterialCore"},
    {nullptr, "Mesh", nullptr, "class tm::Geo"},
    {nullptr, "Billboard", nullptr, "class tm::Geo"},
    // 4. Key-frame tracks, without a control until the file gives one.
    {&TypeOf<IAnimaTrack>, "TrackInt", &Make<AnimaTrack<int32_t>>},
    {&TypeOf<IAnimaTrack>, "TrackUint", &Make<AnimaTrack<uint32_t>>},
    {&TypeOf<IAnimaTrack>, "TrackReal", &Make<AnimaTrack<float>>},
    {&TypeOf<IAnimaTrack>, "TrackVec2", &Make<AnimaTrack<TVec2<float>>>},
    {&TypeOf<IAnimaTrack>, "TrackVec3", &Make<AnimaTrack<TVec3<float>>>},
    {&TypeOf<IAnimaTrack>, "TrackVec4", &Make<AnimaTrack<TVec4<float>>>},
    {&TypeOf<IAnimaTrack>, "TrackColor", &Make<AnimaTrack<Color>>},
    {&TypeOf<IAnimaTrack>, "TrackQuat", &Make<AnimaTrack<TQuat<float>>>},
    {&TypeOf<IAnimaTrack>, "TrackScale", &Make<AnimaTrack<TScale<float>>>},
    {&TypeOf<IAnimaTrack>, "TrackMat4", &Make<AnimaTrack<TMatrix4<float>>>},
    {&TypeOf<IAnimaTrack>, "TrackBox2D", &Make<AnimaTrack<TBox2D<float>>>},
    {&TypeOf<IAnimaTrack>, "TrackRect", &Make<AnimaTrack<TBox2D<int32_t>>>},
    {&TypeOf<IAnimaTrack>, "TrackBox3D", &Make<AnimaTrack<TBox3D<float>>>},
    {&TypeOf<IAnimaTrack>, "TrackString", &Make<AnimaTrack<CString>>},
    {&TypeOf<IAnimaTrack>, "TrackStringA", &Make<AnimaTrack<CStringA>>},
    {&TypeOf<IAnimaTrack>, "TrackVolumeBox", &Make<AnimaTrack<VolumeBox>>},
    // 5. Animated variables; the texture and vertex-buffer ones come from Graphics.
    {&TypeOf<IAnimatedVariable>, "AnimatedInt", &Make<TAnimatedVariable<int32_t>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedUint", &Make<TAnimatedVariable<uint32_t>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedReal", &Make<TAnimatedVariable<float>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedVec2", &Make<TAnimatedVariable<TVec2<float>>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedVec3", &Make<TAnimatedVariable<TVec3<float>>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedVec4", &Make<TAnimatedVariable<TVec4<float>>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedColor", &Make<TAnimatedVariable<Color>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedQuat", &Make<TAnimatedVariable<TQuat<float>>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedScale", &Make<TAnimatedVariable<TScale<float>>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedMatrix4", &Make<TAnimatedVariable<TMatrix4<float>>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedVariableDirectMatrix4", &Make<AnimatedVariableDirectMatrix4>},
    {&TypeOf<IAnimatedVariable>, "AnimatedString", &Make<TAnimatedVariable<CString>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedStringA", &Make<TAnimatedVariable<CStringA>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedTexture", nullptr},    // Graphics
    {&TypeOf<IAnimatedVariable>, "AnimatedTexture2D", nullptr},  // Graphics
    {&TypeOf<IAnimatedVariable>, "AnimatedBox2D", &Make<TAnimatedVariable<TBox2D<float>>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedBox3D", &Make<TAnimatedVariable<TBox3D<float>>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedRect", &Make<TAnimatedVariable<TBox2D<int32_t>>>},
    {&TypeOf<IAnimatedVariable>, "AnimatedVertexBuffer", nullptr},  // Graphics
    {&TypeOf<IAnimatedVariable>, "AnimatedVolumeBox", &Make<TAnimatedVariable<VolumeBox>>},
    // 6. Scene parameters.
    {&TypeOf<SceneParameter>, "Stencil", &Make<graphic_parameters::Stencil>},
    {&TypeOf<SceneParameter>, "CullFace", &Make<graphic_parameters::CullFace>},
    {&TypeOf<SceneParameter>, "DepthTest", &Make<graphic_parameters::DepthTest>},
    {&TypeOf<SceneParameter>, "PrimitiveSize", &Make<graphic_parameters::PrimitiveSize>},
    {&TypeOf<SceneParameter>, "Scissor", &Make<graphic_parameters::Scissor>},
    {&TypeOf<SceneParameter>, "Viewport", &Make<graphic_parameters::Viewport>},
    {&TypeOf<SceneParameter>, "MaterialMode", &Make<graphic_parameters::MaterialMode>},
    {&TypeOf<SceneParameter>, "SortingOrder", &Make<graphic_parameters::SortingOrder>},
    // 7. Render-surface descriptions, whatever type is asked (Graphics).
    {nullptr, "AbsoluteRenderSurface", nullptr},
    {nullptr, "EmptyRenderSurface", nullptr},
};

// Tells whether a lookup for a type may use the row. The test is for the same type record, not for
// inheritance: a request for Layout finds the "Layout" row of section 2 and not the one listed
// under BaseSGElement, although both create the same class.
bool Answers(const Row& row, const TypeDesc* requestedType) {
    if (row.requestedType) return row.requestedType() == requestedType;
    // In an unfilled row higherType is null and would match a null request. CreateSceneGraphObject
    // tests the creator first, so such a row is not used.
    if (row.higherTypeName) return row.higherType == requestedType;
    return true;
}

// Whether a registration for `requestedType` (null: every type) is meant for the row.
bool Fills(const Row& row, const TypeDesc* requestedType) {
    // A null type is meant for rows open to every type, such as "EmptyRenderSurface". Rows that
    // wait for a named type are excluded, so a registration that leaves out the type cannot fill
    // "Mesh" by mistake.
    if (!requestedType) return !row.requestedType && !row.higherTypeName;
    if (row.requestedType) return row.requestedType() == requestedType;
    // The record's address is not known to this table beforehand, so the first match has to go by
    // the text of its name. The spelling in the row must equal that name exactly, including the
    // "class " in front.
    return row.higherTypeName && std::strcmp(row.higherTypeName, requestedType->name) == 0;
}

}  // namespace

shared_ptr<Referenced> CreateSceneGraphObject(const TDesC8& className, const TypeDesc* requestedType) {
    // All three conditions must hold in the same row, so a matching name with another type does
    // not end the search. "Layout" requested as a Layout fails at its first row and succeeds at
    // the second.
    for (const Row& row : g_Rows)
        if (row.create && row.name == className && Answers(row, requestedType)) return row.create();
    return nullptr;
}

// Fills the first row that fits both name and type, and returns false without changing anything if
// there is none, so a library can add creators only for names already listed. "Mesh" and
// "Billboard" wait for the same type but are separate rows, so each needs a call of its own.
bool SetSceneGraphObjectCreator(const TypeDesc* requestedType, const TDesC8& className,
                                SceneGraphObjectCreator create) {
    for (Row& row : g_Rows) {
        if (row.name != className || !Fills(row, requestedType)) continue;
        // From now on Answers can compare by pointer. Without this the row would have a creator
        // but would still refuse its type.
        if (row.higherTypeName) row.higherType = requestedType;
        // An existing creator is replaced, so a later registration for the same row wins; passing
        // null makes the row unavailable again.
        row.create = create;
        return true;
    }
    return false;
}

void SGObjectsFactory::Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) {
    // The caller's pointer is overwritten in either case: an unknown name leaves it null and not
    // at its former object.
    object = CreateSceneGraphObject(className, baseType);
}

}  // namespace mirel::tm
