/*
 * Instantiates the animated variable template for shared pointers to textures, 2D textures and
 * vertex buffers, each with its own class name and with kBlend false.
 */
#include "Graphics/AnimatedGraphicsVariables.h"

#include "SceneGraph/AnimatedVariableImpl.h"

namespace mirel::tm {

// The specialisations have to be declared before the explicit instantiations below, which would
// otherwise use the primary template first.
template <>
struct AnimatedVariableTraits<shared_ptr<Texture>> {
    static constexpr const char* kClassName = "AnimatedTexture";
    static constexpr bool kBlend = false;
};
template <>
struct AnimatedVariableTraits<shared_ptr<Texture2D>> {
    static constexpr const char* kClassName = "AnimatedTexture2D";
    static constexpr bool kBlend = false;
};
template <>
struct AnimatedVariableTraits<shared_ptr<VertexBuffer>> {
    static constexpr const char* kClassName = "AnimatedVertexBuffer";
    static constexpr bool kBlend = false;
};

template class TAnimatedVariable<shared_ptr<Texture>>;
template class TAnimatedVariable<shared_ptr<Texture2D>>;
template class TAnimatedVariable<shared_ptr<VertexBuffer>>;

}  // namespace mirel::tm
