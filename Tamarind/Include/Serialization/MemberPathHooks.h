#pragma once
// Member paths reach into materials (a material member's uniforms) and into
// animators (the "AnimaControl:" prefix), classes of the scene graph and the
// renderer, which stand above the member walkers. Those classes fill this
// table from their own source file (the one that holds their virtual
// destructor, so the entries are set whenever such an object can exist); an
// empty entry means the program holds no such class and nothing matches it.
// Written during static initialisation, read-only afterwards; the functions
// are called by the walkers on the thread that owns the walked objects (main).

#include "Core/TypeDesc.h"

namespace mirel::tm {

class variant;
class Referenced;
class ISerializable;
class ISerializator;
class TDesC8;

struct MemberPathHooks {
    // tm::Material: its type record, and the value of the uniform of that name
    // sharing the uniform's value block (empty when there is none).
    const TypeDesc* material = nullptr;
    variant (*uniformValue)(Referenced& material, const TDesC8& name) = nullptr;

    // Live uniform values held in material uniforms. The held types are
    // tm::shared_ptr<tm::IUniformSource<tm::Color>> and
    // tm::shared_ptr<tm::IUniformSource<tm::shared_ptr<tm::Texture>>>; given the
    // address of such a held pointer, *SourceValue answers the address of the
    // value the source keeps, or null (null pointer, or a source that keeps none).
    const TypeDesc* colorSource = nullptr;
    void* (*colorSourceValue)(void* heldSource) = nullptr;
    const TypeDesc* texture = nullptr;  // tm::shared_ptr<tm::Texture>
    const TypeDesc* textureSource = nullptr;
    void* (*textureSourceValue)(void* heldSource) = nullptr;

    // tm::Animator: its type record, and the time control of its first
    // variable's first track named to a serializer (false when there is none).
    const TypeDesc* animator = nullptr;
    bool (*serializeAnimaControl)(ISerializable& animator, ISerializator& serializator) = nullptr;
};

MemberPathHooks& GetMemberPathHooks();

}  // namespace mirel::tm
