/*
 * Ties the class names of graphics objects to functions that create them, so that an object can be
 * made from a base type and a name. One template supplies the creators, and a single function
 * hands them to the scene graph registry. Nothing here is registered until that function has been
 * called.
 */
#include "Graphics/GraphicsObjects.h"

#include "Graphics/AbsoluteMaterialCore.h"
#include "Graphics/AnimatedGraphicsVariables.h"
#include "Graphics/Appearance.h"
#include "Graphics/Geo.h"
#include "Graphics/GeoBuffers.h"
#include "Graphics/Label.h"
#include "Graphics/RenderSurface.h"
#include "Graphics/RenderTarget.h"
#include "Graphics/RichText.h"
#include "SceneGraph/SceneGraphObjects.h"

namespace mirel::tm {

namespace {

// Gives all creators one signature, so they can be stored as plain function pointers. T needs a
// default constructor and must derive from Referenced.
template <class T>
shared_ptr<Referenced> Make() {
    return shared_ptr<Referenced>(new T());
}

}  // namespace

void RegisterGraphicsObjects() {
    // The first argument groups names by the base type under which they are registered; the name
    // is the text to look up.
    SetSceneGraphObjectCreator(TypeOf<BaseSGElement>(), "Appearance", &Make<Appearance>);
    SetSceneGraphObjectCreator(TypeOf<BaseSGElement>(), "RenderTarget", &Make<RenderTarget>);
    SetSceneGraphObjectCreator(TypeOf<BaseSGElement>(), "Label", &Make<Label>);
    SetSceneGraphObjectCreator(TypeOf<BaseSGElement>(), "RichText", &Make<RichText>);
    SetSceneGraphObjectCreator(TypeOf<VertexBuffer>(), "AbsoluteVertexBuffer", &Make<AbsoluteVertexBuffer>);
    SetSceneGraphObjectCreator(TypeOf<IndexBuffer>(), "AbsoluteIndexBuffer", &Make<AbsoluteIndexBuffer>);
    SetSceneGraphObjectCreator(TypeOf<VertexDeclaration>(), "AbsoluteVertexDeclaration",
                               &Make<AbsoluteVertexDeclaration>);
    SetSceneGraphObjectCreator(TypeOf<MaterialCore>(), "AbsoluteMaterialCore", &Make<AbsoluteMaterialCore>);
    SetSceneGraphObjectCreator(TypeOf<Geo>(), "Mesh", &Make<Mesh>);
    SetSceneGraphObjectCreator(TypeOf<Geo>(), "Billboard", &Make<Billboard>);
    SetSceneGraphObjectCreator(TypeOf<IAnimatedVariable>(), "AnimatedTexture", &Make<TAnimatedVariable<shared_ptr<Texture>>>);
    SetSceneGraphObjectCreator(TypeOf<IAnimatedVariable>(), "AnimatedTexture2D",
                               &Make<TAnimatedVariable<shared_ptr<Texture2D>>>);
    SetSceneGraphObjectCreator(TypeOf<IAnimatedVariable>(), "AnimatedVertexBuffer",
                               &Make<TAnimatedVariable<shared_ptr<VertexBuffer>>>);
    // The render surfaces are registered with a null type instead of a base type.
    SetSceneGraphObjectCreator(nullptr, "AbsoluteRenderSurface", &Make<AbsoluteRenderSurface>);
    SetSceneGraphObjectCreator(nullptr, "EmptyRenderSurface", &Make<EmptyRenderSurface>);
}

}  // namespace mirel::tm
